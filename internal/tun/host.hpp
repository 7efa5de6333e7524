#pragma once
// The supervisor's helpers that look at or act on the host: the engine's TUN
// interface, other VPNs, and stray engine processes.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/network.hpp"

namespace tun {

// The markers that give another VPN away in an interface's name or description.
inline constexpr std::array<std::string_view, 20> kOtherVpnMarkers = {
    "vpn",      "wireguard", "wintun",  "openvpn", "tap-windows", "tap-win", "nordlynx",
    "proton",   "mullvad",   "windscribe", "amnezia", "outline",   "warp",    "wg-",
    "hiddify",  "nekoray",   "v2ray",   "xray",    "singbox",     "sing-box"};

// The engine's TUN interface (its name, compared without regard to case), if up.
std::optional<platform::NetInterface> findTunLUID();
// Gives the engine's interface priority over the others. Linux has no per-interface
// metric (routes carry it, and the engine sets its own), so this finds the interface
// and stops.
void applyTunMetric();
// Whether another VPN's interface is up; at most one real look per 5 seconds.
bool otherVpnActive();
bool detectOtherVpn(const std::vector<platform::NetInterface>& interfaces);
// Ends stray engine processes, then pauses.
void killStale(std::chrono::milliseconds pause);
void killByName(const std::string& name);

}  // namespace tun
