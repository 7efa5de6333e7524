/*
 * Round-trips RFC 3339 texts through parsing and formatting. Formatting normalises letter case,
 * trailing fraction zeros and "+00:00" (written as "Z"). The test also lists texts the parser must
 * refuse.
 */
#include "internal/base/zoned_time.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ZonedTimeTest, TextRoundTripsWithItsOffset) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: same as in
  };
  // In the last case the tenth fraction digit is dropped, which leaves zero nanoseconds and
  // therefore no fraction in the output.
  const Case cases[] = {
      {"2025-03-07T14:05:09.5+03:00", nullptr},
      {"2025-03-07T14:05:09+03:00", nullptr},
      {"2025-03-07T11:05:09Z", nullptr},
      {"2025-03-07T11:05:09.123456789-05:30", nullptr},
      {"2025-03-07t11:05:09.120z", "2025-03-07T11:05:09.12Z"},
      {"2025-03-07T11:05:09+00:00", "2025-03-07T11:05:09Z"},
      {"2024-02-29T23:59:59.0000000001+14:00", "2024-02-29T23:59:59+14:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = ZonedTime::ParseRFC3339(c.in);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ToRFC3339(), c.out ? c.out : c.in);
  }
  // The same instant written at +03:00 and in UTC: the instants are equal, yet LocalDate falls in
  // different months because each uses its own stored offset.
  auto a = ZonedTime::ParseRFC3339("2025-03-01T00:30:00+03:00");
  auto b = ZonedTime::ParseRFC3339("2025-02-28T21:30:00Z");
  EXPECT_EQ(a->instant, b->instant);
  EXPECT_EQ(a->LocalDate().month(), std::chrono::March);
  EXPECT_EQ(b->LocalDate().month(), std::chrono::February);
}

TEST(ZonedTimeTest, RejectsWhatIsNotRfc3339) {
  for (const char* bad : {"", "2025-03-07", "2025-03-07 14:05:09Z", "2025-02-30T00:00:00Z",
                          "2025-03-07T24:00:00Z", "2025-03-07T14:05:09", "2025-03-07T14:05:09.Z",
                          "2025-03-07T14:05:09+0300", "2025-03-07T14:05:09Zjunk"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ZonedTime::ParseRFC3339(bad));
  }
}

}  // namespace
}  // namespace base
