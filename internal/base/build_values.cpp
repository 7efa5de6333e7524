/*
 * Resolves an outside address to its RAVIK_URL_<name> development override when that is set, and
 * otherwise to the build-time value.
 */
#include "internal/base/build_values.hpp"

#include "internal/base/dev_override.hpp"

namespace base {

std::string OutsideAddress(const OutsideURL& url) {
  std::string var = "RAVIK_URL_" + std::string(url.name);
  return DevOverride(var.c_str()).value_or(std::string(url.value));
}

}  // namespace base
