#pragma once
// Reads JSON values written back to back on a byte stream. A value ends where its
// syntax ends (a closing brace, bracket or quote, or the delimiter after a number or
// literal), so line feeds between values are optional and bytes read past one value
// are kept for the next.

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "internal/base/error.hpp"

namespace json {

class StreamReader {
 public:
  // Fills the buffer and gives the count; 0 means the stream has ended.
  using Source = std::function<base::Result<std::size_t>(std::span<char>)>;

  explicit StreamReader(Source source) : source_(std::move(source)) {}

  // The text of the next complete value, whitespace around it dropped. Fails with the
  // source's error, with "EOF" when the stream ends between values, with "unexpected
  // EOF" when it ends inside one, and with a syntax error as soon as the first byte
  // of a value cannot start one. The value itself is checked by whoever parses it.
  base::Result<std::string> Next();

  // True when the stream has failed; the reader gives nothing more after that.
  bool failed() const { return failed_; }

 private:
  enum class Kind { None, Container, String, Scalar };

  // Advances the scan over buffered bytes; true when the value is complete.
  base::Result<bool> Scan(bool at_eof);

  Source source_;
  std::string buf_;
  std::size_t start_ = 0;  // first byte of the value being scanned
  std::size_t pos_ = 0;    // next byte to scan
  Kind kind_ = Kind::None;
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool failed_ = false;
};

}  // namespace json
