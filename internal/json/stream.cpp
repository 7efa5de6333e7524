/*
 * Splits a byte stream into consecutive JSON values without parsing them. Next pulls chunks from
 * the source into buf_ and calls Scan. Scan resumes at pos_, with its progress held in kind_,
 * depth_, in_string_ and escaped_, so a single value may span many reads. Once Scan reports a
 * complete value, Next cuts it out, drops the consumed bytes and resets that state for the next
 * value. Any error sets failed_, after which Next refuses to go on.
 */
#include "internal/json/stream.hpp"

#include <fmt/format.h>

namespace json {
namespace {

// Caps the nesting of brackets and braces within one value, so a hostile input fails during the
// scan.
constexpr int kMaxDepth = 10000;
constexpr std::size_t kReadChunk = 64 * 1024;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that may continue a number or a literal. The first byte outside this set ends the value
// and is not consumed.
bool IsScalarByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
         c == '-' || c == '.';
}

}  // namespace

base::Result<bool> StreamReader::Scan(bool at_eof) {
  while (pos_ < buf_.size()) {
    char c = buf_[pos_];
    switch (kind_) {
      case Kind::None:
        if (IsSpace(c)) {
          // start_ follows pos_ past leading whitespace so the value cut out never begins with it.
          start_ = ++pos_;
          continue;
        }
        if (c == '{' || c == '[') {
          kind_ = Kind::Container;
          depth_ = 1;
        } else if (c == '"') {
          kind_ = Kind::String;
          in_string_ = true;
        } else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
          kind_ = Kind::Scalar;
        } else {
          return base::Fail(fmt::format(
              "json: invalid character {:?} looking for beginning of value", c));
        }
        ++pos_;
        continue;
      case Kind::Scalar:
        // A scalar is complete only once a byte after it is seen. That delimiter stays in the
        // buffer for the next call.
        if (!IsScalarByte(c)) return true;
        ++pos_;
        continue;
      case Kind::Container:
      case Kind::String:
        ++pos_;
        // Quotes and escapes are tracked for containers as well, so a bracket or an escaped quote
        // inside a string never changes depth_. For a bare String, its closing quote ends the
        // value.
        if (in_string_) {
          if (escaped_) {
            escaped_ = false;
          } else if (c == '\\') {
            escaped_ = true;
          } else if (c == '"') {
            in_string_ = false;
            if (kind_ == Kind::String) return true;
          }
        } else if (c == '"') {
          in_string_ = true;
        } else if (c == '{' || c == '[') {
          if (++depth_ > kMaxDepth) return base::Fail("json: exceeded max depth");
        } else if (c == '}' || c == ']') {
          if (--depth_ == 0) return true;
        }
        continue;
    }
  }
  // At end of stream, a number or literal with no delimiter after it is complete, as with a final
  // "null". Any other pending kind is not.
  return at_eof && kind_ == Kind::Scalar;
}

base::Result<std::string> StreamReader::Next() {
  if (failed_) return base::Fail("json: stream already failed");
  auto fail = [&](base::Error e) -> base::Result<std::string> {
    failed_ = true;
    return std::unexpected(std::move(e));
  };
  bool at_eof = false;
  for (;;) {
    auto done = Scan(at_eof);
    if (!done) return fail(done.error());
    if (*done) break;
    if (at_eof) {
      return fail(base::Error(kind_ == Kind::None ? "EOF" : "unexpected EOF"));
    }
    std::size_t old = buf_.size();
    buf_.resize(old + kReadChunk);
    auto n = source_(std::span<char>(buf_.data() + old, kReadChunk));
    // buf_ is shrunk before the result is checked, so it never keeps the unfilled tail of the
    // chunk, even on error.
    buf_.resize(old + (n ? *n : 0));
    if (!n) return fail(n.error());
    if (*n == 0) at_eof = true;
  }
  // Bytes read past the value remain at the front of buf_ after the erase and are scanned first by
  // the next call.
  std::string value = buf_.substr(start_, pos_ - start_);
  buf_.erase(0, pos_);
  start_ = pos_ = 0;
  kind_ = Kind::None;
  depth_ = 0;
  in_string_ = escaped_ = false;
  return value;
}

}  // namespace json
