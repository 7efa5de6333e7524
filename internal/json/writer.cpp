/*
 * Builds compact JSON text in one string. Writer appends tokens in the order it is called:
 * BeforeValue inserts commas using a stack of per-container flags and skips the comma right after
 * Key. It does not check that calls are balanced or that keys appear only inside objects.
 * AppendQuoted and Raw share AppendSafetyEscape, so strings from either route escape "<", ">",
 * "&", U+2028 and U+2029 the same way. Indent is a separate pass that lays out compact text by
 * tracking strings, without parsing.
 */
#include "internal/json/writer.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Always writes four lowercase hex digits, so codes above 0xFFFF cannot be written this way.
// Callers pass control bytes and the two separators.
void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t len = 0;
  unsigned min = 0;
  unsigned code = 0;
  if (c < 0x80) return 1;
  // The lead byte gives the sequence length, the smallest code that length may carry and the
  // payload bits. For example, 0xC3 gives len 2, min 0x80 and code 3.
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, code = c & 0x1Fu;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, code = c & 0x0Fu;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, code = c & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string counts as invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates. ED A0 80 decodes to 0xD800 and
  // fails here.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

bool IsLineSeparator(std::string_view s, std::size_t i) {
  // Matches the three-byte UTF-8 forms that AppendSafetyEscape maps to U+2028 and U+2029.
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
         static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
          static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

// The escape for an HTML-significant byte or a line separator at s[i], if any.
// Returns the number of input bytes consumed, 0 when no escape applies.
std::size_t AppendSafetyEscape(std::string& out, std::string_view s, std::size_t i) {
  switch (s[i]) {
    case '<':
      out += "\\u003c";
      return 1;
    case '>':
      out += "\\u003e";
      return 1;
    case '&':
      out += "\\u0026";
      return 1;
    default:
      break;
  }
  if (IsLineSeparator(s, i)) {
    AppendUnicodeEscape(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
    return 3;
  }
  return 0;
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    // Safety escapes are tried first, so "&" and the separators are never copied unescaped.
    if (std::size_t used = AppendSafetyEscape(out, s, i)) {
      i += used;
      continue;
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: AppendUnicodeEscape(out, c);
      }
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t len = Utf8SequenceLength(s, i)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  out += '"';
}

void Writer::BeforeValue() {
  // The value right after a key takes no comma, because the key already took the container's
  // comma.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_items_.empty()) {
    // The flag is set at the first item, so every later item in this container is preceded by a
    // comma.
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
  }
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  has_items_.push_back(false);
}

void Writer::EndObject() {
  out_ += '}';
  has_items_.pop_back();
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  has_items_.push_back(false);
}

void Writer::EndArray() {
  out_ += ']';
  has_items_.pop_back();
}

void Writer::Key(std::string_view key) {
  BeforeValue();
  AppendQuoted(out_, key);
  out_ += ':';
  after_key_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(out_, s);
}

void Writer::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void Writer::Int(std::int64_t v) {
  BeforeValue();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}

void Writer::Uint(std::uint64_t v) {
  BeforeValue();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}

void Writer::Double(double v) {
  BeforeValue();
  // Shortest text that reads back as the same double; NaN and infinities have no JSON form.
  out_ += nlohmann::json(v).dump();
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

base::Result<void> Writer::Raw(std::string_view text) {
  // The check comes before BeforeValue, so a rejected text changes neither the output nor the
  // comma state.
  if (!nlohmann::json::accept(text)) {
    return base::Fail("json: raw value is not valid JSON");
  }
  BeforeValue();
  bool in_string = false;
  // Outside strings, whitespace is dropped and all other bytes are copied as they are, which keeps
  // spellings such as 1.50 and 1e3. Inside strings, the safety escapes apply, and a backslash pair
  // is copied as a unit so an escaped quote does not end the string.
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (in_string) {
      if (std::size_t used = AppendSafetyEscape(out_, text, i)) {
        i += used;
        continue;
      }
      out_ += c;
      if (c == '\\') {
        out_ += text[i + 1];  // a valid text never ends inside an escape
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
      out_ += c;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out_ += c;
    }
    ++i;
  }
  return {};
}

std::string Indent(std::string_view compact, std::string_view indent) {
  std::string out;
  out.reserve(compact.size() * 2);
  int depth = 0;
  bool in_string = false;
  auto newline = [&] {
    out += '\n';
    for (int d = 0; d < depth; ++d) out += indent;
  };
  // Tracking strings keeps commas, colons and brackets inside them from being read as structure;
  // "x,y" stays intact.
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        out += compact[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        // An empty container is written as {} or [] with no newline and no change in depth.
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out += compact[++i];
        } else {
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        // Depth drops before the newline so the closing bracket lines up with the line of its
        // opener.
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace json
