#include "internal/base/build_values.hpp"

#include <cstdlib>

namespace base {

std::string OutsideAddress(const OutsideURL& url) {
#if defined(RAVIK_DEV_OVERRIDES)
  std::string var = "RAVIK_URL_" + std::string(url.name);
  if (const char* v = std::getenv(var.c_str()); v != nullptr && *v != '\0') return v;
#endif
  return std::string(url.value);
}

}  // namespace base
