#pragma once
// Release version texts ("6.0", "6.1.2-beta+build5") as lists of numbers.

#include <cstdint>
#include <string_view>
#include <vector>

namespace ui {

// The numbers before any "-" or "+" suffix, up to the first piece that is not one.
std::vector<std::int64_t> verParts(std::string_view v);
// Element by element, a missing element counting as 0.
bool verLess(std::string_view a, std::string_view b);

}  // namespace ui
