/*
 * Feeds the body to a stream reader, takes its first value, and returns that text only if it also
 * decodes as JSON.
 */
#include "cmd/ui/json_body.hpp"

#include <algorithm>
#include <cstring>

#include "internal/json/stream.hpp"

namespace ui {

base::Result<std::string> firstJSONValue(std::string_view body) {
  std::size_t pos = 0;
  // Each read copies the next slice and advances pos; once pos reaches the end it returns 0 bytes.
  json::StreamReader reader([&](std::span<char> buf) -> base::Result<std::size_t> {
    std::size_t n = std::min(buf.size(), body.size() - pos);
    std::memcpy(buf.data(), body.data() + pos, n);
    pos += n;
    return n;
  });
  auto text = reader.Next();
  if (!text) return std::unexpected(text.error());
  json::Dom dom;
  if (auto valid = json::Decode(*text, dom); !valid) return std::unexpected(valid.error());
  return text;
}

}  // namespace ui
