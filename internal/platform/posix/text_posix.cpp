#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

#include "internal/platform/text.hpp"

namespace platform {
namespace {

// The C.UTF-8 character classes, whatever locale the process runs in. Owned for the
// life of the process; null when the system has no such locale.
class Utf8Ctype {
 public:
  Utf8Ctype() : loc_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {}
  ~Utf8Ctype() {
    if (loc_ != locale_t{}) ::freelocale(loc_);
  }
  Utf8Ctype(const Utf8Ctype&) = delete;
  Utf8Ctype& operator=(const Utf8Ctype&) = delete;

  char32_t ToLower(char32_t c) const {
    if (loc_ == locale_t{}) return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc_));
  }

 private:
  locale_t loc_;
};

const Utf8Ctype& utf8Ctype() {
  static const Utf8Ctype ctype;
  return ctype;
}

// The code point at the front of `s` and its length in bytes, when `s` starts with a
// well-formed UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF).
std::optional<std::pair<char32_t, std::size_t>> decodeUTF8(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return std::pair{char32_t{b0}, std::size_t{1}};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || s.size() < len) return std::nullopt;
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{c, len};
}

void appendUTF8(std::string& out, char32_t c) {
  auto put = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string ToLowerUTF8(std::string_view text) {
  const Utf8Ctype& ctype = utf8Ctype();
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto decoded = decodeUTF8(text);
    if (!decoded) {
      out.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    auto [c, len] = *decoded;
    appendUTF8(out, ctype.ToLower(c));
    text.remove_prefix(len);
  }
  return out;
}

}  // namespace platform
