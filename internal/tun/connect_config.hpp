#pragma once
// What the supervisor reads back from an engine document.

#include <string>
#include <string_view>
#include <vector>

namespace tun {

inline constexpr const char* kMsgStartFailed = "Не удалось запустить VPN.";

// The servers of the "vless" and "hysteria2" outbounds, in order, without repeats;
// empty for a document that does not parse.
std::vector<std::string> serverIPsFromConfig(std::string_view document);
// experimental.clash_api.secret, or "".
std::string clashSecretFromConfig(std::string_view document);

}  // namespace tun
