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

// The vendor backend: its base address (scheme and host, no trailing slash) and the
// SPKI pins (base64 SHA-256 of a SubjectPublicKeyInfo) of which its certificate chain
// must carry at least one. Development builds may override all three backend values
// with RAVIK_API_BASE, RAVIK_API_PINS and RAVIK_CA_FILE.
inline constexpr std::string_view kApiBase = "https://api.raviknet.com";
inline constexpr std::array<std::string_view, 4> kApiPins = {
    "C5+lpZ7tcVwmwQIMcRtPbsQtWLABXhQzejna0wHFr8M=",  // ISRG Root X1
    "diGVwiVYbubAI3RW4hB9xU8e/CH2GnkuvVFZE8zmgzI=",  // ISRG Root X2
    "hxqRlPTu1bMS/0DITB1SSu0vd4u/8l8TjPgfaAp63Gc=",  // GTS Root R1 (backup CA)
    "mEflZT5enoR1FuXLgYYGqnVEoZvmf9c2bVBpiOjYQ0c=",  // GTS Root R4 (backup CA)
};

// Put in front of the machine id before hashing it into the device id, so the id is
// this product's own. Never change it: every installed device would register anew.
inline constexpr std::string_view kHwidPrefix = "RAVIKNET-HW";
static_assert(kHwidPrefix.size() == 11);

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
