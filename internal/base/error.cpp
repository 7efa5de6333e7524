/*
 * Implements Error as a shared, immutable node that holds the text and an optional cause. Copies
 * share that node, so Is walks the chain of causes and compares node pointers rather than texts.
 */
#include "internal/base/error.hpp"

#include <optional>

namespace base {

struct Error::Node {
  std::string text;
  std::optional<Error> cause;
};

Error::Error(std::string text) : node_(std::make_shared<Node>(Node{std::move(text), std::nullopt})) {}

Error::Error(std::string text, const Error& cause)
    : node_(std::make_shared<Node>(Node{std::move(text), cause})) {}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  return Error(std::string(prefix) + cause.text(), cause);
}

const std::string& Error::text() const { return node_->text; }

const Error* Error::cause() const { return node_->cause ? &*node_->cause : nullptr; }

bool Error::Is(const Error& target) const {
  // The walk starts with this error itself, so e.Is(e) holds, and it ends at the first error with
  // no cause.
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_ == target.node_) return true;
  }
  return false;
}

}  // namespace base
