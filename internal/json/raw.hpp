#pragma once

#include <string>
#include <string_view>

namespace json {

// A JSON value carried as its compact text, embedded as JSON when written (an object
// stays an object). Empty text means "no value": omitted where empty values are, and
// written as null elsewhere.
struct Raw {
  std::string text;

  Raw() = default;
  explicit Raw(std::string t) : text(std::move(t)) {}
  bool empty() const { return text.empty(); }
  friend bool operator==(const Raw&, const Raw&) = default;
};

}  // namespace json
