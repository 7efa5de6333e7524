/*
 * Returns the service's data directory, or "" when EnsureBaseDir fails.
 */
#include "internal/core/state_dir.hpp"

#include "internal/secrets/basedir.hpp"

namespace core {

std::string StateDir() {
  auto dir = secrets::EnsureBaseDir();
  return dir ? *dir : std::string();
}

}  // namespace core
