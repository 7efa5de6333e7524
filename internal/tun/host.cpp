/*
 * Host checks for the supervisor: finds the engine's TUN interface by its lowered name, tells
 * whether another VPN's interface is up, with the answer cached for 5 seconds under a mutex, and
 * kills stray engine processes by name.
 */
#include "internal/tun/host.hpp"

#include <mutex>
#include <thread>

#include "internal/core/engine.hpp"
#include "internal/platform/process.hpp"

namespace tun {
namespace {

// ASCII only; every other byte, including UTF-8, passes unchanged.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::mutex otherVpnMu;
std::optional<std::chrono::steady_clock::time_point> otherVpnCheckedAt;  // guarded by otherVpnMu
bool otherVpnCached = false;                                            // guarded by otherVpnMu

}  // namespace

std::optional<platform::NetInterface> findTunLUID() {
  const std::string want(core::engine::kTunInterfaceName);
  for (auto& i : platform::ListInterfaces()) {
    // The first interface in list order whose lowered name matches wins.
    if (Lower(i.name) == want) return i;
  }
  return std::nullopt;
}

// The result is discarded; only the lookup runs.
void applyTunMetric() { (void)findTunLUID(); }

bool detectOtherVpn(const std::vector<platform::NetInterface>& interfaces) {
  for (const auto& i : interfaces) {
    if (!i.up) continue;
    std::string name = Lower(i.name);
    if (name == core::engine::kTunInterfaceName) continue;  // our own tunnel
    std::string description = Lower(i.description);
    for (auto marker : kOtherVpnMarkers) {
      if (name.find(marker) != std::string::npos || description.find(marker) != std::string::npos) {
        return true;
      }
    }
    // An up interface that matches no marker still counts when it is a tunnel type with a unicast
    // address.
    if (i.tunnel_type && i.has_unicast) return true;
  }
  return false;
}

bool otherVpnActive() {
  std::lock_guard lock(otherVpnMu);
  auto now = std::chrono::steady_clock::now();
  // Example: a call 3 s after the last look returns the cached answer, and one at 6 s lists the
  // interfaces again. The lock is held through the listing, so concurrent callers wait for it
  // instead of looking twice.
  if (otherVpnCheckedAt && now - *otherVpnCheckedAt < std::chrono::seconds(5)) return otherVpnCached;
  otherVpnCached = detectOtherVpn(platform::ListInterfaces());
  otherVpnCheckedAt = now;
  return otherVpnCached;
}

void killByName(const std::string& name) { platform::KillByName(name); }

void killStale(std::chrono::milliseconds pause) {
  // The pause runs even when nothing was killed.
  for (auto name : core::engine::kStaleNames) killByName(std::string(name));
  std::this_thread::sleep_for(pause);
}

}  // namespace tun
