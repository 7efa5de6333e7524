/*
 * Stores finished sessions as a JSON array in the data file and derives monthly traffic totals
 * from it. AppendSession reads the list through Sessions, puts the new record first, trims the
 * list to the cap and rewrites the whole file, all under one mutex. MonthTotals reads the same
 * list and sums the traffic of each local month.
 */
#include "internal/core/sessions.hpp"

#include <mutex>

#include "internal/platform/files.hpp"
#include "internal/secrets/secrets.hpp"

namespace core {
namespace {

// Two sessions ending together must both be kept: read, change and write as one.
std::mutex sessionsMu;

}  // namespace

std::optional<std::vector<SessionRecord>> Sessions() {
  auto content = secrets::ReadFile(kSessionsFile);
  if (!content) return std::nullopt;
  std::optional<std::vector<SessionRecord>> list;
  (void)json::Decode(*content, list);  // a partly readable file gives what it could
  // An empty array is reported the same as a missing file, so callers see either nullopt or a
  // non-empty list.
  if (list && list->empty()) list.reset();
  return list;
}

void AppendSession(base::ZonedTime start, std::int64_t duration, std::int64_t up,
                   std::int64_t down) {
  // The length check comes before the lock, so a short session never touches the file.
  if (duration < kMinSessionSeconds) return;
  std::lock_guard lock(sessionsMu);
  std::vector<SessionRecord> list{{start, duration, up, down}};
  if (auto stored = Sessions()) {
    list.insert(list.end(), stored->begin(), stored->end());
  }
  // The new record goes first, so trimming drops the oldest: with 100 stored and one added, the
  // last stored record is lost.
  if (list.size() > kMaxSessions) list.resize(kMaxSessions);
  auto text = json::Encode(list);
  if (text) (void)secrets::WriteFile(kSessionsFile, *text, 0644);
}

Totals monthTotalsFor(const std::vector<SessionRecord>& sessions, std::chrono::year y,
                      std::chrono::month m) {
  Totals t;
  for (const auto& s : sessions) {
    auto date = s.StartedAt.LocalDate();
    if (date.year() == y && date.month() == m) {
      t.up += s.UpBytes;
      t.down += s.DownBytes;
    }
  }
  return t;
}

Totals MonthTotals() {
  auto now = platform::ToLocalTime(std::chrono::system_clock::now());
  auto sessions = Sessions();
  if (!sessions) return {};
  return monthTotalsFor(*sessions, std::chrono::year(now.year),
                        std::chrono::month(static_cast<unsigned>(now.month)));
}

}  // namespace core
