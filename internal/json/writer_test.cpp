/*
 * Checks string escaping, the compaction of Raw text and the layout Indent produces, each against
 * an exact expected string.
 */
#include "internal/json/writer.hpp"

#include <gtest/gtest.h>

namespace json {
namespace {

TEST(WriterTest, EscapesForHtmlAndScriptsAndRepairsUtf8) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"html", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"controls", "a\nb\tc\r\x01\\", R"("a\nb\tc\r\u0001\\")"},
      {"line separators", "x\u2028y\u2029", R"("x\u2028y\u2029")"},
      {"cyrillic kept", "Авто", "\"Авто\""},
      {"invalid utf8", std::string("a\xff") + "b\xc3", R"("a\ufffdb\ufffd")"},
      {"surrogate encoded", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(WriterTest, RawIsCompactedKeepsNumbersAndRejectsInvalid) {
  Writer w;
  w.BeginObject();
  w.Key("a");
  // The space inside "<x> y" is kept while the spaces between tokens are dropped.
  ASSERT_TRUE(w.Raw(" { \"k\" : [ 1.50 , 1e3, \"<x> y\" ] } "));
  w.Key("b");
  w.Int(-3);
  w.EndObject();
  EXPECT_EQ(w.str(), R"({"a":{"k":[1.50,1e3,"\u003cx\u003e y"]},"b":-3})");

  Writer bad;
  // Neither truncated nor empty text is accepted, and a failed Raw appends nothing, not even a
  // comma.
  EXPECT_FALSE(bad.Raw("{\"a\":"));
  EXPECT_FALSE(bad.Raw(""));
  EXPECT_EQ(bad.str(), "");
}

TEST(WriterTest, IndentMatchesTheStoredSettingsLayout) {
  // The comma in "x,y" and the colon in ":" are string contents and must not cause line breaks or
  // added spaces.
  EXPECT_EQ(Indent(R"({"a":1,"b":{},"c":[],"d":["x,y",{"e":":"}]})"),
            "{\n  \"a\": 1,\n  \"b\": {},\n  \"c\": [],\n  \"d\": [\n    \"x,y\",\n    {\n"
            "      \"e\": \":\"\n    }\n  ]\n}");
}

}  // namespace
}  // namespace json
