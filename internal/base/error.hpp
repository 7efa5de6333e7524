#pragma once
// Errors as values. An Error carries its text and, when it wraps, its cause, so a
// sentinel error stays recognisable (Is) however many contexts were added on top.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

class Error {
 public:
  explicit Error(std::string text);
  // An error whose text already says what the cause said (for formats that place the
  // cause's text somewhere other than at the end).
  Error(std::string text, const Error& cause);

  // "prefix" followed by the cause's text, keeping the cause.
  static Error Wrap(std::string_view prefix, const Error& cause);

  const std::string& text() const;
  // The wrapped error, or nullptr.
  const Error* cause() const;

  // True when this error or any error it wraps is `target` itself (copies of one Error
  // share their identity; two errors with equal texts do not).
  bool Is(const Error& target) const;

 private:
  struct Node;
  std::shared_ptr<const Node> node_;  // never null; its address is the error's identity
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> Fail(std::string_view prefix, const Error& cause) {
  return std::unexpected<Error>(Error::Wrap(prefix, cause));
}

}  // namespace base
