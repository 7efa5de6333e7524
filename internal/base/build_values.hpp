#pragma once
// The values fixed when the programs are built. Release builds take every outside
// address from here; development builds may override some at run time (RAVIK_*).

#include <array>
#include <string>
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

// What the watchdog fetches through the tunnel to see that traffic passes: an HTTPS
// connectivity check answering 204 (RAVIK_URL_TUNNEL_PROBE overrides it in
// development builds).
inline constexpr std::string_view kTunnelProbeURL = "https://cp.cloudflare.com/generate_204";

// ---- Outside addresses of the desktop program ----
// Each has a name: development builds (RAVIK_DEV_OVERRIDES) take RAVIK_URL_<name> in
// its place when that is set and not empty, so tests can point it at a loopback
// stand-in. Read them through OutsideAddress, never directly.
struct OutsideURL {
  std::string_view name;
  std::string_view value;
};

// Public-IP geolocation, asked in this order: plain HTTP first, then two over HTTPS.
inline constexpr OutsideURL kGeoIPApi{"GEO_IPAPI", "http://ip-api.com"};
inline constexpr OutsideURL kGeoIPInfo{"GEO_IPINFO", "https://ipinfo.io"};
inline constexpr OutsideURL kGeoMyIP{"GEO_MYIP", "https://api.my-ip.io"};

// Diagnostics: a well-known public web site, and a public host name to resolve.
inline constexpr OutsideURL kDiagWebSite{"DIAG_SITE", "https://www.google.com"};
inline constexpr OutsideURL kDiagHostName{"DIAG_HOST", "google.com"};

// The vendor's web site: diagnostics' server check and the release manifest.
inline constexpr OutsideURL kVendorSite{"VENDOR_SITE", "https://raviknet.com"};
#if defined(_WIN32)
inline constexpr std::string_view kReleaseManifestPath = "/win/release.json";
#else
inline constexpr std::string_view kReleaseManifestPath = "/linux/release.json";
#endif

// The public IPv4 address of the vendor's VPN server in the Netherlands, whose
// location the IP lookup corrects. A documentation address stands here until the
// vendor's own address is configured.
inline constexpr OutsideURL kVendorServerNL{"VENDOR_SERVER_NL", "203.0.113.80"};

// The popular services of the reachability check, probed and reported in this order.
struct ProbedService {
  std::string_view display;
  OutsideURL url;
};
inline constexpr std::array<ProbedService, 7> kProbedServices = {{
    {"YouTube", {"SVC_YOUTUBE", "https://www.youtube.com"}},
    {"Instagram", {"SVC_INSTAGRAM", "https://www.instagram.com"}},
    {"X (Twitter)", {"SVC_X", "https://x.com"}},
    {"Discord", {"SVC_DISCORD", "https://discord.com"}},
    {"Telegram", {"SVC_TELEGRAM", "https://web.telegram.org"}},
    {"ChatGPT", {"SVC_CHATGPT", "https://chatgpt.com"}},
    {"Spotify", {"SVC_SPOTIFY", "https://open.spotify.com"}},
}};

// The start-up error when the program has neither its embedded web view nor a browser
// to show its page in, with the page where the missing runtime is to be had.
#if defined(_WIN32)
inline constexpr std::string_view kNoWebViewMessage =
    "нет WebView2 и Edge — установите WebView2 Runtime: {}";
inline constexpr std::string_view kWebViewRuntimePage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";
#else
inline constexpr std::string_view kNoWebViewMessage =
    "нет WebKitGTK и браузера — установите WebKitGTK (libwebkit2gtk-4.1-0) или Chromium: {}";
inline constexpr std::string_view kWebViewRuntimePage =
    "https://packages.debian.org/bookworm/libwebkit2gtk-4.1-0";
#endif

// The address in force: the build-time value, or its development override.
std::string OutsideAddress(const OutsideURL& url);

}  // namespace base
