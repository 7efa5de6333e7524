#include "internal/core/masks.hpp"

namespace core {

// The table of masks is not part of the service yet, so every id other than
// automatic names no row.
std::string MaskName(std::string_view id) {
  if (id.empty() || id == "auto") return "Авто";
  return std::string(id);
}

}  // namespace core
