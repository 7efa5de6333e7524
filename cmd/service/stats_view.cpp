/*
 * Builds the STATS reply from core's month totals and stored sessions, titled with the current
 * local month and year.
 */
#include "cmd/service/stats_view.hpp"

#include <fmt/format.h>

#include <array>

#include "internal/platform/files.hpp"

namespace service {

std::string monthTitle(int month, int year) {
  static constexpr std::array<const char*, 12> kMonths = {
      "Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
      "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  // at() throws std::out_of_range for a month outside 1..12; month 3 picks index 2, giving that
  // name followed by " 2025".
  return fmt::format("{} {}", kMonths.at(static_cast<std::size_t>(month - 1)), year);
}

StatsView buildStats() {
  core::Totals totals = core::MonthTotals();
  auto now = platform::ToLocalTime(std::chrono::system_clock::now());
  return {monthTitle(now.month, now.year), totals.down, totals.up, core::Sessions()};
}

}  // namespace service
