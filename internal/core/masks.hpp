#pragma once
// Camouflage masks: the table of disguises the engine's connections can wear.

#include <string>
#include <string_view>

namespace core {

// The display name of a mask: "Авто" for automatic choice (empty or "auto"), the
// row's name for a known mask, and the id itself for an id that names no row.
std::string MaskName(std::string_view id);

}  // namespace core
