/*
 * Exercises Encode and Decode on two record types: Outer, which nests an optional Inner alongside
 * a list, a Raw, a string map and integers of two widths, and Pair, whose two keys differ only in
 * case. The tests pin down field order, the omission of empty fields, map key order, HTML
 * escaping, case-folded key matching, how null is treated, which error is reported first, integer
 * range checks and the depth limit on nested input.
 */
#include "internal/json/codec.hpp"

#include <gtest/gtest.h>

namespace json {
namespace {

struct Inner {
  std::string name;
  bool on = false;
  static constexpr std::string_view kJsonName = "Inner";
  static constexpr auto JsonFields() {
    return std::tuple{Field("name", &Inner::name), Field("on", &Inner::on)};
  }
};

// Every field after cmd is OmitEmpty, so a default Outer encodes to just proto and cmd. small is
// int32 so that the range checks have a narrower target than int64.
struct Outer {
  std::int64_t proto = 0;
  std::string cmd;
  std::optional<Inner> inner;
  std::vector<std::string> list;
  Raw raw;
  std::map<std::string, int> counts;
  std::int32_t small = 0;
  bool flag = false;
  static constexpr std::string_view kJsonName = "Outer";
  static constexpr auto JsonFields() {
    return std::tuple{Field("proto", &Outer::proto),
                      Field("cmd", &Outer::cmd),
                      Field("inner", &Outer::inner, Omit::Empty),
                      Field("list", &Outer::list, Omit::Empty),
                      Field("raw", &Outer::raw, Omit::Empty),
                      Field("counts", &Outer::counts, Omit::Empty),
                      Field("small", &Outer::small, Omit::Empty),
                      Field("flag", &Outer::flag, Omit::Empty)};
  }
};

TEST(CodecTest, WritesFieldOrderOmitsEmptiesAndSortsMaps) {
  Outer o;
  EXPECT_EQ(Encode(o).value(), R"({"proto":0,"cmd":""})");
  o.proto = 1;
  o.cmd = "A&B";
  o.inner = Inner{"x", false};
  o.list = {"b", "a"};
  o.raw = Raw(R"({"z":1,"a":2})");
  // "B" sorts before "a" and "b" because the map compares bytes, and uppercase letters have lower
  // codes.
  o.counts = {{"b", 2}, {"B", 1}, {"a", 3}};
  o.flag = true;
  // Raw keeps z before a because its text is copied as it is, not rebuilt. small is 0 and so is
  // left out, while flag is true and so is written.
  EXPECT_EQ(Encode(o).value(),
            R"({"proto":1,"cmd":"A\u0026B","inner":{"name":"x","on":false},"list":["b","a"],)"
            R"("raw":{"z":1,"a":2},"counts":{"B":1,"a":3,"b":2},"flag":true})");
  // Encode now fails because the writer's Raw rejects text that does not parse as JSON.
  o.raw = Raw("not json");
  EXPECT_FALSE(Encode(o));
}

struct Pair {
  std::string lower;
  std::string upper;
  static constexpr std::string_view kJsonName = "Pair";
  static constexpr auto JsonFields() {
    // The two names differ only in ASCII case, so a key that folds to both must go to the field
    // listed first.
    return std::tuple{Field("key", &Pair::lower), Field("Key", &Pair::upper)};
  }
};

TEST(CodecTest, ReadsKeysWithoutRegardToCaseExactMatchWinning) {
  Pair p;
  ASSERT_TRUE(Decode(R"({"Key":"U","KEY":"folded"})", p));
  EXPECT_EQ(p.upper, "U");
  EXPECT_EQ(p.lower, "folded") << "KEY matches no field exactly, so it goes to the first fold";
  Outer o;
  ASSERT_TRUE(Decode(R"({"PROTO":1,"Cmd":"STATUS","unknown":[1,{"x":2}]})", o));
  EXPECT_EQ(o.proto, 1);
  EXPECT_EQ(o.cmd, "STATUS");
}

TEST(CodecTest, NullLeavesFieldsAndWrongTypesAreReportedAfterFillingTheRest) {
  Outer o;
  o.cmd = "keep";
  o.list = {"keep"};
  // ReadValue returns on null before touching the target, so raw stays empty and inner stays unset
  // rather than being filled with defaults.
  ASSERT_TRUE(Decode(R"({"cmd":null,"list":null,"raw":null,"inner":null})", o));
  EXPECT_EQ(o.cmd, "keep");
  EXPECT_EQ(o.list, std::vector<std::string>{"keep"});
  EXPECT_TRUE(o.raw.empty());
  EXPECT_FALSE(o.inner);

  Outer p;
  // Both proto and inner.name have the wrong type. The expected error names proto, the first key,
  // while cmd, inner.on and flag are still filled.
  auto r = Decode(R"({"proto":"1","cmd":"STATUS","inner":{"name":5,"on":true},"flag":true})", p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "json: cannot unmarshal string into field Outer.proto of type integer");
  EXPECT_EQ(p.cmd, "STATUS");
  ASSERT_TRUE(p.inner);
  EXPECT_TRUE(p.inner->on);
  EXPECT_TRUE(p.flag);
}

TEST(CodecTest, RejectsNumbersThatDoNotFitAndNonObjects) {
  struct Case {
    const char* text;
    bool ok;
  };
  // 2147483647 is the int32 maximum and fits small, while one past either end fails. 1.5 and 1.0
  // are floats, so neither can become an integer. 18446744073709551615 is above the int64 maximum
  // for proto. An array and a string are not objects, while top-level null leaves Outer as it was.
  // The truncated, empty and two-value texts are all rejected.
  const Case cases[] = {
      {R"({"small":2147483647})", true},     {R"({"small":2147483648})", false},
      {R"({"small":-2147483649})", false},   {R"({"proto":1.5})", false},
      {R"({"proto":1.0})", false},           {R"({"proto":18446744073709551615})", false},
      {"[1]", false},                        {"\"text\"", false},
      {"null", true},                        {"{\"proto\":1", false},
      {"", false},                           {"{} {}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Outer o;
    EXPECT_EQ(Decode(c.text, o).has_value(), c.ok);
  }
}

TEST(CodecTest, RawKeepsTheValueAsCompactJson) {
  Outer o;
  ASSERT_TRUE(Decode(R"({"raw": { "b" : [ 1 , "<" ], "a" : true } })", o));
  // The stored text is compact and escapes "<" the same way the writer does; a string value keeps
  // its quotes.
  EXPECT_EQ(o.raw.text, R"({"b":[1,"\u003c"],"a":true})");
  ASSERT_TRUE(Decode(R"({"raw":"s"})", o));
  EXPECT_EQ(o.raw.text, R"("s")");
}

TEST(CodecTest, RefusesHostileNesting) {
  Outer o;
  // 20000 nested brackets go beyond the depth limit, so decoding must fail with an error rather
  // than build or recurse that deep.
  std::string deep = R"({"raw":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
  auto r = Decode(deep, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "json: exceeded max depth");
}

}  // namespace
}  // namespace json
