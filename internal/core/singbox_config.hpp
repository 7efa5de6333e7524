#pragma once
// The engine's configuration document, built from the backend's VPN parameters, the
// user's choices and the domain-tunnel selection. Compact JSON with the keys of every
// object in ascending byte order.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/base/error.hpp"
#include "internal/core/vpn_params.hpp"

namespace core {

// `maskID` and `protocol` are the saved choices with "auto" for empty ones.
base::Result<std::string> buildSingboxConfig(const realityParams& params, std::string_view maskID,
                                             std::string_view protocol, bool adBlocker,
                                             const std::vector<std::string>& directDomains,
                                             std::string_view tunStack, bool natFullCone,
                                             std::string_view ruleSetPath);

nlohmann::json buildDNS(bool adBlocker, const std::vector<std::string>& directDomains);
nlohmann::json tunInbound(std::string_view tunStack, bool natFullCone);
nlohmann::json urltestOutbound(const std::vector<std::string>& members, int tolerance,
                               bool interruptExisting);
// 24 random bytes as 48 lowercase hex digits; "" when the random source fails.
std::string newClashSecret();

}  // namespace core
