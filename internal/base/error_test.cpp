/*
 * Checks that Is recognises an error by identity, both through any number of Wrap layers and
 * through a cause given with custom text, and never by equal text alone.
 */
#include "internal/base/error.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

const Error kSentinel("upgrade required");

TEST(ErrorTest, SentinelIsFoundThroughWrappersButEqualTextIsNot) {
  Error wrapped = Error::Wrap("auth: ", Error::Wrap("fetch: ", kSentinel));
  EXPECT_EQ(wrapped.text(), "auth: fetch: upgrade required");
  EXPECT_TRUE(wrapped.Is(kSentinel));
  EXPECT_FALSE(wrapped.Is(Error("upgrade required")));
  // A freshly built Error has a node of its own, so equal text never matches the sentinel.
  EXPECT_FALSE(Error("upgrade required").Is(kSentinel));
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->text(), "fetch: upgrade required");
  EXPECT_EQ(Error("plain").cause(), nullptr);
}

TEST(ErrorTest, CustomTextKeepsTheCause) {
  Error e("register failed (" + kSentinel.text() + ")", kSentinel);
  EXPECT_TRUE(e.Is(kSentinel));
  // Fail with a prefix wraps e, and e already wraps the sentinel, so the chain is three errors
  // deep and Is still finds it.
  Result<int> r = Fail("ctx: ", e);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kSentinel));
}

}  // namespace
}  // namespace base
