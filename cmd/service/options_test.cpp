/*
 * Checks ParseOptions against a table of command lines. Each case gives the expected success or
 * exit code, the three flags, and the start of the error text. A second test pins the full usage
 * text, in table order.
 */
#include "cmd/service/options.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace service {
namespace {

TEST(OptionsTest, ParsesSwitchesAsTheServiceManagerAndUsersWriteThem) {
  struct Case {
    std::vector<std::string> args;
    // Cases that expect a parse compare the three flags; the others compare the exit code and the
    // error text.
    int exit_code;  // -1: options parsed
    bool version, cleanup, debug;
    const char* complaint;
  };
  // Cases include a positional argument and "--", both ending the options, and the help and error
  // paths.
  const Case cases[] = {
      {{}, -1, false, false, false, ""},
      {{"--version"}, -1, true, false, false, ""},
      {{"-debug", "--cleanup-wfp"}, -1, false, true, true, ""},
      {{"-debug=false"}, -1, false, false, false, ""},
      {{"--debug=true", "positional", "--version"}, -1, false, false, true, ""},
      {{"--", "-version"}, -1, false, false, false, ""},
      {{"-h"}, 0, false, false, false, ""},
      {{"--help"}, 0, false, false, false, ""},
      {{"--install"}, 2, false, false, false, "flag provided but not defined: -install\n"},
      {{"-debug=maybe"}, 2, false, false, false,
       "invalid boolean value \"maybe\" for -debug: parse error\n"},
      {{"---debug"}, 2, false, false, false, "bad flag syntax: ---debug\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::ostringstream err;
    auto parsed = ParseOptions(c.args, "svc", err);
    if (c.exit_code < 0) {
      ASSERT_TRUE(parsed.options);
      EXPECT_EQ(parsed.options->version, c.version);
      EXPECT_EQ(parsed.options->cleanupWfp, c.cleanup);
      EXPECT_EQ(parsed.options->debug, c.debug);
      // A successful parse must write nothing to the error stream.
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_FALSE(parsed.options);
      EXPECT_EQ(parsed.exit_code, c.exit_code);
      // Failure output must start with the complaint and then the usage header. Help cases have an
      // empty complaint, so for them the usage must come first.
      EXPECT_TRUE(err.str().starts_with(std::string(c.complaint) + "Usage of svc:\n")) << err.str();
    }
  }
}

TEST(OptionsTest, UsageListsEveryOptionWithItsHelpText) {
  std::ostringstream err;
  ParseOptions({"-h"}, "ravik-vpn-service", err);
  // The exact text, one two-line entry per switch, in the table's name order.
  EXPECT_EQ(err.str(),
            "Usage of ravik-vpn-service:\n"
            "  -cleanup-wfp\n    \tснять WFP-фильтры по нашему provider GUID и выйти "
            "(хук инсталлера/апгрейда, Фаза 5)\n"
            "  -debug\n    \tзапустить логику службы в консоли (foreground) для отладки\n"
            "  -version\n    \tнапечатать версию и выйти\n");
}

}  // namespace
}  // namespace service
