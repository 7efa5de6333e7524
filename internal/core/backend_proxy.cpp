/*
 * Checks and forwards backend calls: validateBackendCall allows only GET or POST to paths under
 * /api/v1/ that contain no "..", "@", backslash, space, tab, CR or LF, and Backend then sends the
 * call through apiRequest with its token handling. quoteText renders a rejected method or path as
 * a quoted string for the error text, turning control characters and invalid UTF-8 into escapes.
 */
#include "internal/core/backend_proxy.hpp"

#include <fmt/format.h>

#include "internal/core/auth.hpp"

namespace core {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8Length(std::string_view s, char32_t& rune) {
  // Expects a non-empty `s`; quoteText calls it only while its input is non-empty.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  // The lead byte fixes the length; for example 0xE2 has top bits 1110, so len is 3.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > s.size()) return 0;
  rune = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (b(i) & 0x3Fu);
  }
  constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below kMin[2] = 0x80), surrogates and values past
  // U+10FFFF.
  if (rune < kMin[len] || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string quoteText(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    char32_t rune = 0;
    std::size_t len = utf8Length(s, rune);
    // An invalid sequence costs one byte, which is escaped, and decoding restarts at the next
    // byte.
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[0]));
      s.remove_prefix(1);
      continue;
    }
    switch (rune) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (rune < 0x20 || rune == 0x7F) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune));
        } else if ((rune >= 0x80 && rune < 0xA0) || rune == 0x2028 || rune == 0x2029) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
        } else {
          out.append(s.substr(0, len));
        }
    }
    s.remove_prefix(len);
  }
  out += '"';
  return out;
}

base::Result<void> validateBackendCall(std::string_view method, std::string_view path) {
  if (method != "GET" && method != "POST") {
    return base::Fail(fmt::format("backend: метод не разрешён: {}", quoteText(method)));
  }
  // The explicit length 6 covers exactly @, backslash, CR, LF, space and tab; a doubled slash
  // right after the prefix is refused on its own.
  bool allowed = path.starts_with("/api/v1/") && !path.starts_with("/api/v1//") &&
                 path.find_first_of(std::string_view("@\\\r\n \t", 6)) == std::string_view::npos &&
                 path.find("..") == std::string_view::npos;
  if (!allowed) return base::Fail(fmt::format("backend: путь не разрешён: {}", quoteText(path)));
  return {};
}

base::Result<backendReply> Backend(std::string_view method, std::string_view path,
                                   std::optional<std::string_view> body) {
  if (auto ok = validateBackendCall(method, path); !ok) return std::unexpected(ok.error());
  auto resp = apiRequest(method, path, body);
  if (!resp) return std::unexpected(resp.error());
  // A body cut short is passed on as far as it came; the caller judges the answer.
  return backendReply{static_cast<int>(resp->status), std::move(resp->body)};
}

}  // namespace core
