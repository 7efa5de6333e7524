#pragma once
// The values fixed when the programs are built. Release builds take every outside
// address from here; development builds may override some at run time (RAVIK_*).

#include <array>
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

// Names always resolved by the direct resolver, so the backend and the vendor's site
// stay reachable whatever the tunnel does: the backend's host, then the web domain.
inline constexpr std::array<std::string_view, 2> kDirectDNSDomains = {"api.raviknet.com",
                                                                      "raviknet.com"};

// Public resolvers of the engine configuration, all over UDP port 53.
inline constexpr std::string_view kDirectResolver = "77.88.8.8";        // Yandex DNS
inline constexpr std::string_view kDirectBackupResolver = "77.88.8.1";  // Yandex DNS
inline constexpr std::string_view kTunnelResolver = "1.1.1.1";          // Cloudflare
inline constexpr std::string_view kAdBlockResolver = "94.140.14.14";    // AdGuard DNS

// Probe of the engine's automatic server choice: a plain-HTTP 204 answer.
inline constexpr std::string_view kProbeURL = "http://cp.cloudflare.com/generate_204";

}  // namespace base
