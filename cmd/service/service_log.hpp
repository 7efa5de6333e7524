#pragma once

#include <string_view>

namespace service {

// Appends "YYYY-MM-DD HH:MM:SS [svc] message" (local time) to vpn.log in the data
// directory, creating it with mode 0600. Failures are not reported: the log is the
// only place they could go.
void logServiceError(std::string_view message);

}  // namespace service
