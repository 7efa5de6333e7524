#pragma once
// The reply of "STATS": this month's traffic and the stored sessions.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/sessions.hpp"
#include "internal/json/codec.hpp"

namespace service {

struct StatsView {
  std::string month;  // "Март 2025"
  std::int64_t monthDownBytes = 0;
  std::int64_t monthUpBytes = 0;
  std::optional<std::vector<core::SessionRecord>> sessions;  // null when none are stored

  static constexpr std::string_view kJsonName = "StatsView";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("month", &StatsView::month),
                      Field("monthDownBytes", &StatsView::monthDownBytes),
                      Field("monthUpBytes", &StatsView::monthUpBytes),
                      Field("sessions", &StatsView::sessions)};
  }
};

// The Russian name of a month (1..12) and the year: "Март 2025".
std::string monthTitle(int month, int year);

StatsView buildStats();

}  // namespace service
