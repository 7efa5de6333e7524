#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace base {

// The value of a RAVIK_* development override, only in builds configured with
// RAVIK_DEV_OVERRIDES (never in release builds); nullopt when unset or empty.
inline std::optional<std::string> DevOverride(const char* name) {
#ifdef RAVIK_DEV_OVERRIDES
  const char* v = std::getenv(name);
  if (v != nullptr && *v != '\0') return std::string(v);
#else
  (void)name;
#endif
  return std::nullopt;
}

}  // namespace base
