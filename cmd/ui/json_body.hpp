#pragma once
// Reading the first JSON value of a body, as a stream decoder would: whitespace around
// it is skipped and whatever follows it is never looked at.

#include <string>
#include <string_view>

#include "internal/base/error.hpp"
#include "internal/json/codec.hpp"

namespace ui {

// The text of the first complete, valid JSON value of `body`.
base::Result<std::string> firstJSONValue(std::string_view body);

// Fills `out` from the first JSON value of `body` under the house rules: fields with
// the wrong type are skipped (and reported) while the others are filled.
template <class T>
base::Result<void> decodeFirst(std::string_view body, T& out) {
  auto text = firstJSONValue(body);
  if (!text) return std::unexpected(text.error());
  return json::Decode(*text, out);
}

}  // namespace ui
