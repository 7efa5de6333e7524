#pragma once
// A wall-clock instant together with the UTC offset in force where it was taken, and
// its RFC 3339 text (fraction up to nanoseconds, trailing zeros dropped; "Z" for a
// zero offset).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct ZonedTime {
  std::chrono::sys_time<std::chrono::nanoseconds> instant{};
  std::int32_t offset_seconds = 0;

  // The calendar date at the stored offset.
  std::chrono::year_month_day LocalDate() const;
  std::string ToRFC3339() const;
  // Accepts any RFC 3339 timestamp ("T" or "t", "Z" or "z" or ±hh:mm, optional fraction).
  static std::optional<ZonedTime> ParseRFC3339(std::string_view text);

  // JSON form: the RFC 3339 text.
  static std::string ToJsonString(const ZonedTime& t) { return t.ToRFC3339(); }
  static std::optional<ZonedTime> FromJsonString(std::string_view s) { return ParseRFC3339(s); }
  static constexpr std::string_view kJsonTypeName = "RFC 3339 time";

  friend bool operator==(const ZonedTime&, const ZonedTime&) = default;
};

}  // namespace base
