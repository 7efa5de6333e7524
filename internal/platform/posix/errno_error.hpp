#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/base/error.hpp"

namespace platform {

// "context: <strerror(err)>", the one place where an OS error number becomes text.
inline base::Error ErrnoError(std::string_view context, int err) {
  std::string text(context);
  text += ": ";
  text += std::strerror(err);
  return base::Error(std::move(text));
}

}  // namespace platform
