/*
 * Tests tailFile against a temporary file rewritten for each case. It checks the count rules, CRLF
 * stripping, a last line without a feed, the stop on an overlong line, blank lines and a missing
 * file.
 */
#include "cmd/service/log_tail.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace service {
namespace {

class LogTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravik-log-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = tmpl;
  }
  void TearDown() override { ::unlink(path_.c_str()); }
  // The ofstream truncates on each call, so one test can rewrite the same file several times.
  void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  std::string path_;
};

TEST_F(LogTailTest, CountRulesAndLineEnds) {
  std::string content;
  for (int i = 1; i <= 2500; ++i) content += "line " + std::to_string(i) + "\r\n";
  content += "last without feed";
  Write(content);
  struct Case {
    int n;
    std::size_t want;
  };
  // The file holds 2501 lines: 2500 with CRLF plus the last one. So 2000 is returned as asked,
  // while 2001, 0 and -1 fall back to 200.
  for (const Case c : {Case{2000, 2000}, Case{2001, 200}, Case{0, 200}, Case{-1, 200}, Case{1, 1},
                       Case{3, 3}}) {
    SCOPED_TRACE(c.n);
    auto lines = tailFile(path_, c.n);
    ASSERT_EQ(lines.size(), c.want);
    EXPECT_EQ(lines.back(), "last without feed");
    if (c.want > 1) {
      EXPECT_EQ(lines[c.want - 2], "line 2500") << "carriage return dropped";
    }
  }
}

TEST_F(LogTailTest, OverlongLineEndsTheReadingAndMissingFileGivesNothing) {
  // The run of 'x' is exactly 1 MiB, which meets the >= limit, so "c" is never reached.
  Write("a\nb\n" + std::string(1'048'576, 'x') + "\nc\n");
  EXPECT_EQ(tailFile(path_, 10), (std::vector<std::string>{"a", "b"}));
  Write("a\n\nb\n");
  // An empty line between two feeds is kept as an empty string.
  EXPECT_EQ(tailFile(path_, 10), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(tailFile(path_ + ".missing", 10).empty());
}

}  // namespace
}  // namespace service
