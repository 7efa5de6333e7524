#pragma once
// Finished VPN sessions with their length and traffic, newest first, at most 100, in
// sessions.json in the data directory.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/zoned_time.hpp"
#include "internal/json/codec.hpp"

namespace core {

struct SessionRecord {
  base::ZonedTime StartedAt;
  std::int64_t Duration = 0;  // whole seconds
  std::int64_t UpBytes = 0;
  std::int64_t DownBytes = 0;

  static constexpr std::string_view kJsonName = "SessionRecord";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("startedAt", &SessionRecord::StartedAt),
                      Field("duration", &SessionRecord::Duration),
                      Field("upBytes", &SessionRecord::UpBytes),
                      Field("downBytes", &SessionRecord::DownBytes)};
  }
  friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

inline constexpr std::string_view kSessionsFile = "sessions.json";
inline constexpr std::size_t kMaxSessions = 100;
inline constexpr std::int64_t kMinSessionSeconds = 5;

// Records a finished session; sessions shorter than 5 seconds are not kept. A failed
// write loses the session silently.
void AppendSession(base::ZonedTime start, std::int64_t duration, std::int64_t up,
                   std::int64_t down);
// The stored sessions, newest first; nullopt when none are stored or the file does
// not read.
std::optional<std::vector<SessionRecord>> Sessions();

struct Totals {
  std::int64_t up = 0;
  std::int64_t down = 0;
  friend bool operator==(const Totals&, const Totals&) = default;
};
// Bytes of the stored sessions that began in the current local month, each session's
// month taken at the offset stored with it.
Totals MonthTotals();
Totals monthTotalsFor(const std::vector<SessionRecord>& sessions, std::chrono::year y,
                      std::chrono::month m);

}  // namespace core
