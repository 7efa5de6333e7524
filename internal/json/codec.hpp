#pragma once
// Records to and from JSON under the house rules.
//
// A record type lists its JSON fields in order through a static member function:
//
//   struct LogArgs {
//     std::int64_t tail = 0;
//     static constexpr std::string_view kJsonName = "LogArgs";
//     static constexpr auto JsonFields() { return std::tuple{json::Field("tail", &LogArgs::tail)}; }
//   };
//
// Writing: keys in field order, fields marked OmitEmpty left out when empty (empty
// string, false, 0, no value, empty list or map, empty Raw); maps in ascending byte
// order of their keys. Reading: keys match exactly or else without regard to ASCII
// case; unknown keys are ignored; null leaves a field as it was; a value of the wrong
// type is reported (the first such error is returned) while the other fields are
// still filled.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/base/error.hpp"
#include "internal/json/raw.hpp"
#include "internal/json/writer.hpp"

namespace json {

using Dom = nlohmann::ordered_json;

enum class Omit { Never, Empty };

template <class C, class M>
struct FieldDef {
  std::string_view name;
  M C::*member;
  Omit omit;
};

template <class C, class M>
constexpr FieldDef<C, M> Field(std::string_view name, M C::*member, Omit omit = Omit::Never) {
  return {name, member, omit};
}

template <class T>
concept Record = requires {
  T::JsonFields();
  { T::kJsonName } -> std::convertible_to<std::string_view>;
};

// A type written as a JSON string of its own format (a timestamp, say).
template <class T>
concept StringCoded = requires(const T& v, std::string_view s) {
  { T::ToJsonString(v) } -> std::convertible_to<std::string>;
  { T::FromJsonString(s) } -> std::same_as<std::optional<T>>;
  { T::kJsonTypeName } -> std::convertible_to<std::string_view>;
};

std::string Dump(const nlohmann::ordered_json& value);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// ---- writing ----

template <class T>
base::Result<void> WriteValue(Writer& w, const T& v);

template <Record T>
base::Result<void> WriteRecord(Writer& w, const T& rec);

base::Result<void> WriteDom(Writer& w, const Dom& v);
base::Result<void> WriteDom(Writer& w, const nlohmann::json& v);

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::same_as<T, std::string> || std::same_as<T, Raw> || IsVector<T>::value ||
                IsStringMap<T>::value) {
    return v.empty();
  } else if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else {
    return false;  // records are never empty
  }
}

template <class T>
base::Result<void> WriteValue(Writer& w, const T& v) {
  if constexpr (std::same_as<T, std::string>) {
    w.String(v);
  } else if constexpr (std::same_as<T, bool>) {
    w.Bool(v);
  } else if constexpr (Integer<T> && std::is_signed_v<T>) {
    w.Int(static_cast<std::int64_t>(v));
  } else if constexpr (Integer<T>) {
    w.Uint(static_cast<std::uint64_t>(v));
  } else if constexpr (std::floating_point<T>) {
    w.Double(static_cast<double>(v));
  } else if constexpr (std::same_as<T, Raw>) {
    if (v.empty()) {
      w.Null();
    } else {
      return w.Raw(v.text);
    }
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      w.Null();
    } else {
      return WriteValue(w, *v);
    }
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& item : v) {
      if (auto r = WriteValue(w, item); !r) return r;
    }
    w.EndArray();
  } else if constexpr (IsStringMap<T>::value) {
    w.BeginObject();
    for (const auto& [key, item] : v) {  // std::map iterates in ascending byte order
      w.Key(key);
      if (auto r = WriteValue(w, item); !r) return r;
    }
    w.EndObject();
  } else if constexpr (std::same_as<T, Dom> || std::same_as<T, nlohmann::json>) {
    return WriteDom(w, v);
  } else if constexpr (StringCoded<T>) {
    w.String(T::ToJsonString(v));
  } else if constexpr (Record<T>) {
    return WriteRecord(w, v);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
  return {};
}

template <Record T>
base::Result<void> WriteRecord(Writer& w, const T& rec) {
  w.BeginObject();
  base::Result<void> result;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          if (!result) return;
          const auto& value = rec.*(f.member);
          if (f.omit == Omit::Empty && IsEmpty(value)) return;
          w.Key(f.name);
          result = WriteValue(w, value);
        };
        (one(field), ...);
      },
      T::JsonFields());
  w.EndObject();
  return result;
}

// ---- reading ----

struct DecodeState {
  std::optional<base::Error> first_error;
  void TypeError(std::string_view got, std::string_view where, std::string_view want);
};

std::string_view KindName(const Dom& v);  // "string", "number", "bool", "array", "object"
bool EqualFoldAscii(std::string_view a, std::string_view b);

template <class T>
std::string TypeName() {
  if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (Integer<T>) {
    return "integer";
  } else if constexpr (std::floating_point<T>) {
    return "number";
  } else if constexpr (IsOptional<T>::value) {
    return TypeName<typename T::value_type>();
  } else if constexpr (IsVector<T>::value) {
    return "list of " + TypeName<typename T::value_type>();
  } else if constexpr (IsStringMap<T>::value) {
    return "map of " + TypeName<typename T::mapped_type>();
  } else if constexpr (Record<T>) {
    return std::string(T::kJsonName);
  } else if constexpr (StringCoded<T>) {
    return std::string(T::kJsonTypeName);
  } else {
    return "value";
  }
}

template <class T>
void ReadValue(const Dom& v, T& out, DecodeState& st, const std::string& where);

template <Record T>
void ReadRecord(const Dom& v, T& out, DecodeState& st, const std::string& where);

std::string DomToRawText(const Dom& v);

template <class T>
void ReadValue(const Dom& v, T& out, DecodeState& st, const std::string& where) {
  if (v.is_null()) return;
  auto mismatch = [&] { st.TypeError(KindName(v), where, TypeName<T>()); };
  if constexpr (std::same_as<T, std::string>) {
    if (!v.is_string()) return mismatch();
    out = v.get_ref<const std::string&>();
  } else if constexpr (std::same_as<T, bool>) {
    if (!v.is_boolean()) return mismatch();
    out = v.get<bool>();
  } else if constexpr (Integer<T>) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return mismatch();
      out = static_cast<T>(u);
    } else if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if (std::is_unsigned_v<T> && i < 0) return mismatch();
      if constexpr (std::is_signed_v<T>) {
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
          return mismatch();
        }
      }
      out = static_cast<T>(i);
    } else {
      return mismatch();
    }
  } else if constexpr (std::floating_point<T>) {
    if (!v.is_number()) return mismatch();
    out = v.get<T>();
  } else if constexpr (std::same_as<T, Raw>) {
    out.text = DomToRawText(v);
  } else if constexpr (IsOptional<T>::value) {
    if (!out) out.emplace();
    ReadValue(v, *out, st, where);
  } else if constexpr (IsVector<T>::value) {
    if (!v.is_array()) return mismatch();
    out.clear();
    out.reserve(v.size());
    for (const auto& item : v) {
      out.emplace_back();
      ReadValue(item, out.back(), st, where);
    }
  } else if constexpr (IsStringMap<T>::value) {
    if (!v.is_object()) return mismatch();
    for (const auto& [key, item] : v.items()) {
      ReadValue(item, out[key], st, where);
    }
  } else if constexpr (std::same_as<T, Dom>) {
    out = v;
  } else if constexpr (StringCoded<T>) {
    if (!v.is_string()) return mismatch();
    auto parsed = T::FromJsonString(v.get_ref<const std::string&>());
    if (!parsed) return st.TypeError("string " + Dump(v), where, TypeName<T>());
    out = std::move(*parsed);
  } else if constexpr (Record<T>) {
    if (!v.is_object()) return mismatch();
    ReadRecord(v, out, st, where);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

template <Record T>
void ReadRecord(const Dom& v, T& out, DecodeState& st, const std::string& where) {
  constexpr auto fields = T::JsonFields();
  for (const auto& [key, item] : v.items()) {
    // Exact match first, then the first field equal without regard to case.
    bool matched = false;
    for (int pass = 0; pass < 2 && !matched; ++pass) {
      std::apply(
          [&](const auto&... field) {
            auto one = [&](const auto& f) {
              if (matched) return;
              bool hit = pass == 0 ? f.name == key : EqualFoldAscii(f.name, key);
              if (!hit) return;
              matched = true;
              std::string path = where.empty() ? std::string(T::kJsonName) : where;
              path += '.';
              path += f.name;
              ReadValue(item, out.*(f.member), st, path);
            };
            (one(field), ...);
          },
          fields);
    }
  }
}

base::Result<Dom> ParseDom(std::string_view text);

}  // namespace detail

// Compact JSON for `value`; fails only when a Raw inside it is not valid JSON.
template <class T>
base::Result<std::string> Encode(const T& value) {
  Writer w;
  if (auto r = detail::WriteValue(w, value); !r) return std::unexpected(r.error());
  return w.Take();
}

// Fills `out` from a parsed value (see the reading rules above).
template <class T>
base::Result<void> DecodeDom(const Dom& dom, T& out) {
  detail::DecodeState st;
  detail::ReadValue(dom, out, st, "");
  if (st.first_error) return std::unexpected(*st.first_error);
  return {};
}

// Parses one JSON text and fills `out`. Syntax errors leave `out` untouched.
template <class T>
base::Result<void> Decode(std::string_view text, T& out) {
  auto dom = detail::ParseDom(text);
  if (!dom) return std::unexpected(dom.error());
  return DecodeDom(*dom, out);
}

// Compact text of a parsed value, under the writer's escaping rules.
std::string Dump(const Dom& value);
std::string Dump(const nlohmann::json& value);

}  // namespace json
