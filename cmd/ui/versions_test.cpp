/*
 * Checks verParts and verLess from versions.hpp against the app's own version and a range of
 * texts: suffixes after "-" or "+" are dropped, parsing stops at the first piece that is not a
 * number, and missing parts count as zero.
 */
#include "cmd/ui/versions.hpp"

#include <gtest/gtest.h>

#include "cmd/ui/net_tools.hpp"

namespace ui {
namespace {

TEST(VersionsTest, NewerThanTheAppVersion) {
  struct Case {
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"6.0.1", true}, {"6.1", true},    {"6.1+build5", true}, {"10.0", true},
      {"6", false},    {"6.0", false},   {"6.0.0-beta", false}, {"5.9.9", false},
      {"v7", false},   {"", false},      {"6.x.9", false},      {"6..1", false},
      {"7-rc1+meta", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b);
    EXPECT_EQ(verLess(appVersion, c.b), c.less);
  }
  // Only the leading numbers survive; the pre-release and build parts are cut off.
  EXPECT_EQ(verParts("6.1.2-beta.3+build.5"), (std::vector<std::int64_t>{6, 1, 2}));
  EXPECT_EQ(verParts("6.x.9"), (std::vector<std::int64_t>{6}));
  EXPECT_TRUE(verLess("v7", "0.1"));  // a leading letter reads as all zeros
}

}  // namespace
}  // namespace ui
