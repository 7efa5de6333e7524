/*
 * Formats and parses ZonedTime as RFC 3339 text. Both directions work in local time, meaning the
 * stored UTC instant shifted by offset_seconds. Formatting adds the offset before splitting the
 * value into a date and a time of day. Parsing reads the local fields and then subtracts the
 * offset to recover the instant.
 */
#include "internal/base/zoned_time.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace base {

using namespace std::chrono;

year_month_day ZonedTime::LocalDate() const {
  // Adding the offset first makes the date local: 2025-02-28T21:30Z stored with a +03:00 offset
  // falls on March 1.
  return year_month_day(floor<days>(instant + seconds(offset_seconds)));
}

std::string ZonedTime::ToRFC3339() const {
  auto local = instant + seconds(offset_seconds);
  auto day = floor<days>(local);
  year_month_day ymd(day);
  hh_mm_ss<nanoseconds> tod(local - day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (auto ns = tod.subseconds().count(); ns != 0) {
    // The nanoseconds are zero-padded to nine digits and then lose their trailing zeros, so
    // 120000000 ns gives ".12".
    std::string frac = fmt::format("{:09}", ns);
    while (frac.back() == '0') frac.pop_back();
    out += '.' + frac;
  }
  if (offset_seconds == 0) return out + "Z";
  int off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  // off / 60 % 60 is the minutes past the hour: an offset of -19800 s gives '-', then 05, then 30.
  return out + fmt::format("{}{:02}:{:02}", offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
}

std::optional<ZonedTime> ZonedTime::ParseRFC3339(std::string_view s) {
  std::size_t pos = 0;
  // Reads exactly `width` digits with no sign allowed, so "+0300" reads 03 and then fails where
  // ":" is expected.
  auto number = [&](std::size_t width, int& out) {
    if (pos + width > s.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos += width;
    return true;
  };
  auto expect = [&](std::string_view chars) {
    if (pos < s.size() && chars.find(s[pos]) != std::string_view::npos) {
      ++pos;
      return true;
    }
    return false;
  };
  int y, mo, d, h, mi, sec;
  if (!number(4, y) || !expect("-") || !number(2, mo) || !expect("-") || !number(2, d) ||
      !expect("Tt") || !number(2, h) || !expect(":") || !number(2, mi) || !expect(":") ||
      !number(2, sec)) {
    return std::nullopt;
  }
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // The calendar check rejects dates like 2025-02-30, and hour 24 or second 60 are refused as
  // well.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  long long ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are consumed but dropped, which truncates rather than rounds:
      // ".0000000001" gives 0 ns.
      if (digits < 9) ns = ns * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales the value to nanoseconds: ".5" reads as 5 from one digit, and multiplying by 10^8
    // gives 500000000.
    for (std::size_t i = digits; i < 9; ++i) ns *= 10;
  }
  int offset = 0;
  if (!expect("Zz")) {
    if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
    int sign = s[pos++] == '-' ? -1 : 1;
    int oh, om;
    if (!number(2, oh) || !expect(":") || !number(2, om) || oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  }
  // Any text after the offset, as in "Zjunk", makes the parse fail.
  if (pos != s.size()) return std::nullopt;
  auto local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + nanoseconds(ns);
  return ZonedTime{local - seconds(offset), offset};
}

}  // namespace base
