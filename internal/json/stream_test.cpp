/*
 * Feeds StreamReader from a source of fixed chunks. The tests check that values split across
 * reads, or packed with no separators, come out whole. They also check that end of stream,
 * truncation, a bad first byte and a failing source give the documented errors.
 */
#include "internal/json/stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace json {
namespace {

// Hands out the given chunks one read at a time, then end of stream.
StreamReader::Source Chunks(std::vector<std::string> chunks) {
  // The lambda holds this state through a shared pointer, so it remembers which chunk comes next
  // across calls.
  auto state = std::make_shared<std::pair<std::vector<std::string>, std::size_t>>(
      std::move(chunks), 0);
  return [state](std::span<char> buf) -> base::Result<std::size_t> {
    auto& [list, next] = *state;
    if (next == list.size()) return 0;
    const std::string& c = list[next++];
    // A chunk longer than the buffer would be cut short rather than carried over, so chunks must
    // fit in one read.
    std::size_t n = std::min(c.size(), buf.size());
    std::copy_n(c.data(), n, buf.data());
    return n;
  };
}

TEST(StreamReaderTest, SplitsBackToBackValuesWithoutLineFeeds) {
  // The "}" and the escaped quote inside strings must not end a value, and the second object
  // continues across a read. "true" ends at the following space, and "null" ends only at end of
  // stream.
  StreamReader r(Chunks({R"({"a":"}"}{"b":[1,)", R"({"c":"\""}]} )", "\n\"s\" 12 true", " null"}));
  const std::vector<std::string> want = {R"({"a":"}"})", R"({"b":[1,{"c":"\""}]})", "\"s\"", "12",
                                         "true", "null"};
  for (const auto& w : want) {
    auto v = r.Next();
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(*v, w);
  }
  auto end = r.Next();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().text(), "EOF");
}

TEST(StreamReaderTest, ByteAtATimeAndErrors) {
  std::vector<std::string> bytes;
  // One byte per read forces Scan to stop and resume inside the string and the object many times.
  for (char c : std::string(R"( {"k":"v"})")) bytes.emplace_back(1, c);
  StreamReader slow(Chunks(bytes));
  EXPECT_EQ(slow.Next().value(), R"({"k":"v"})");

  StreamReader cut(Chunks({R"({"k":)"}));
  auto e = cut.Next();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "unexpected EOF");

  StreamReader junk(Chunks({"hello"}));
  auto j = junk.Next();
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().text(), "json: invalid character 'h' looking for beginning of value");
  EXPECT_TRUE(junk.failed());

  StreamReader broken([](std::span<char>) -> base::Result<std::size_t> {
    return base::Fail("read: connection reset");
  });
  EXPECT_EQ(broken.Next().error().text(), "read: connection reset");
}

}  // namespace
}  // namespace json
