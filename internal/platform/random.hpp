#pragma once

#include <span>

#include "internal/base/error.hpp"

namespace platform {

// Fills `out` from the operating system's cryptographic random source.
base::Result<void> FillRandom(std::span<unsigned char> out);

}  // namespace platform
