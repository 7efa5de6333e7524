#pragma once
// Backend calls on behalf of the desktop program, which holds no credentials: the
// method and path are checked against a fixed allowlist, then the call is made with
// the service's own tokens and the answer is given back unread.

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.hpp"

namespace core {

struct backendReply {
  int status = 0;
  std::string body;
};

// Only "GET" and "POST", and only paths under "/api/v1/" that cannot step out of it
// or smuggle another host or a second line into the request.
base::Result<void> validateBackendCall(std::string_view method, std::string_view path);

// A call that passes the allowlist, made through apiRequest (401 repeat included).
// Every HTTP status is a result; errors are refusals and transport or
// authorisation failures. Nothing reaches the network when the allowlist refuses.
base::Result<backendReply> Backend(std::string_view method, std::string_view path,
                                   std::optional<std::string_view> body);

// `s` double-quoted, with quotes, backslashes, control characters and invalid UTF-8
// escaped, so a refused value shows exactly what was sent.
std::string quoteText(std::string_view s);

}  // namespace core
