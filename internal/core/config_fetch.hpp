#pragma once
// The engine document for the next start: fetched parameters, the user's choices and
// the domain-tunnel selection, built and kept as the last good document
// (config.json with its key in config.version) so the tunnel can start offline.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.hpp"
#include "internal/core/settings.hpp"
#include "internal/core/vpn_params.hpp"

namespace core {

inline constexpr std::string_view configSchema = "sb14tun1";
inline constexpr std::string_view kConfigFile = "config.json";
inline constexpr std::string_view kConfigVersionFile = "config.version";

struct FetchedConfig {
  std::string document;
  std::string key;
};

// A fresh document, or the cached one when the backend cannot be used (never when
// it demands an upgrade: errUpgradeRequired comes back as itself).
base::Result<FetchedConfig> FetchVPNConfig();
base::Result<FetchedConfig> fetchVPNConfig();

// The backend's parameters; "auth: <cause>" when authentication fails.
base::Result<realityParams> fetchRealityParams();
// Removes the cache when it belongs to another schema or its document fails the test.
void purgeStaleConfig();
// Whether a document has the marks of a compact, current document.
bool configIsCurrent(std::string_view document);
// XOR of the 32-bit FNV-1a hashes of the strings: independent of their order.
std::uint32_t hashDomains(const std::vector<std::string>& domains);
// What a document was built from, as recorded in config.version.
std::string configKey(const Settings& s, std::uint32_t domainsHash);

}  // namespace core
