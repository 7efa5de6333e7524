#pragma once

#include <string>

namespace core {

// The service's data directory (where the supervisor keeps the engine's working
// files), or "" when it cannot be made.
std::string StateDir();

}  // namespace core
