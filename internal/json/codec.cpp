/*
 * Helpers behind the JSON codec. They parse text into a Dom after a nesting-depth pre-check, and
 * write a Dom or an nlohmann::json value through Writer. They also name a value's kind and keep
 * the first type mismatch for decode error messages, and compare keys without regard to ASCII
 * case. Dump and DomToRawText both go through Writer, so raw values come out in its compact form
 * rather than as their original text.
 */
#include "internal/json/codec.hpp"

#include <fmt/format.h>

namespace json {
namespace detail {
namespace {

// Deeper nesting is refused before parsing, so that nothing downstream recurses
// without bound on hostile input.
constexpr int kMaxDepth = 10000;

// Counts brackets only outside strings. The character after a backslash is skipped, so an escaped
// quote does not end the string. For example, ["[["] reaches depth 1, not 3. Unbalanced or
// malformed text is left for the parser to reject.
bool NestsTooDeep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

template <class DomT>
base::Result<void> WriteDomImpl(Writer& w, const DomT& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    // A discarded value is written as null.
    case nlohmann::json::value_t::discarded:
      w.Null();
      break;
    case nlohmann::json::value_t::boolean:
      w.Bool(v.template get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      w.Int(v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      w.Uint(v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      w.Double(v.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      w.String(v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::array:
      w.BeginArray();
      for (const auto& item : v) {
        // An error from a nested value is returned at once, before its container is closed.
        if (auto r = WriteDomImpl(w, item); !r) return r;
      }
      w.EndArray();
      break;
    case nlohmann::json::value_t::object:
      w.BeginObject();
      for (const auto& [key, item] : v.items()) {
        w.Key(key);
        if (auto r = WriteDomImpl(w, item); !r) return r;
      }
      w.EndObject();
      break;
    case nlohmann::json::value_t::binary:
      // Binary values are the only kind that fails here, and parsing text never produces them.
      return base::Fail("json: binary values have no JSON form");
  }
  return {};
}

}  // namespace

void DecodeState::TypeError(std::string_view got, std::string_view where, std::string_view want) {
  // Keeps only the first mismatch, so the reported error names the earliest bad field. An empty
  // path is shown as (root).
  if (first_error) return;
  first_error = base::Error(fmt::format("json: cannot unmarshal {} into field {} of type {}", got,
                                        where.empty() ? "(root)" : where, want));
}

std::string_view KindName(const Dom& v) {
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  // Any value not matched above is reported as null.
  return "null";
}

// Folds only A to Z; bytes outside ASCII must match exactly. "PROTO" equals "proto", while strings
// of different lengths fail at once.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string DomToRawText(const Dom& v) { return Dump(v); }

base::Result<void> WriteDom(Writer& w, const Dom& v) { return WriteDomImpl(w, v); }
base::Result<void> WriteDom(Writer& w, const nlohmann::json& v) { return WriteDomImpl(w, v); }

base::Result<Dom> ParseDom(std::string_view text) {
  // Checked before parsing, so deep input fails with a fixed message instead of reaching the
  // parser.
  if (NestsTooDeep(text)) return base::Fail("json: exceeded max depth");
  try {
    return Dom::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    std::string_view what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its description.
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    return base::Fail(fmt::format("json: {}", what));
  }
}

}  // namespace detail

std::string Dump(const Dom& value) {
  Writer w;
  (void)detail::WriteDom(w, value);  // a parsed value holds no binary data
  return w.Take();
}

std::string Dump(const nlohmann::json& value) {
  Writer w;
  (void)detail::WriteDom(w, value);
  return w.Take();
}

}  // namespace json
