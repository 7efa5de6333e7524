#pragma once
// The one JSON writer. Output is compact; strings escape "<", ">", "&", U+2028 and
// U+2029 (so the text is safe inside HTML and JavaScript), control characters, and
// replace invalid UTF-8 with U+FFFD. Raw values are checked and compacted, their
// bytes otherwise kept, so numbers keep their exact spelling.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.hpp"

namespace json {

class Writer {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);

  void String(std::string_view s);
  void Bool(bool b);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Double(double v);
  void Null();
  // Embeds a complete JSON text; fails (writing nothing) when it is not valid JSON.
  base::Result<void> Raw(std::string_view text);

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();

  std::string out_;
  std::vector<bool> has_items_;  // one entry per open container
  bool after_key_ = false;
};

// Appends `s` as a quoted, escaped JSON string.
void AppendQuoted(std::string& out, std::string_view s);

// Re-indents compact JSON: one member per line, `indent` per level, ": " after keys,
// empty objects and arrays kept as {} and [].
std::string Indent(std::string_view compact, std::string_view indent = "  ");

}  // namespace json
