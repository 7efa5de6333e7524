#pragma once
// The values fixed when the programs are built. Release builds take every outside
// address from here; development builds may override some at run time (RAVIK_*).

#include <string_view>

namespace base {

inline constexpr std::string_view kProductName = "RAVIKNET VPN";
inline constexpr std::string_view kAppVersion = "6.0";

// The platform word of the version line, of X-App-Platform and of the release manifest.
#if defined(_WIN32)
inline constexpr std::string_view kPlatformName = "windows";
#else
inline constexpr std::string_view kPlatformName = "linux";
#endif

}  // namespace base
