/*
 * Reads fields back from the engine's JSON without throwing: a document that does not parse
 * becomes a discarded value, which fails every type check and gives an empty result.
 */
#include "internal/tun/connect_config.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tun {

std::vector<std::string> serverIPsFromConfig(std::string_view document) {
  auto doc = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> ips;
  if (!doc.is_object() || !doc.contains("outbounds") || !doc["outbounds"].is_array()) return ips;
  for (const auto& o : doc["outbounds"]) {
    if (!o.is_object()) continue;
    auto t = o.find("type");
    std::string type = t != o.end() && t->is_string() ? t->get<std::string>() : "";
    // Outbounds of any other type, or without a string type, are skipped.
    if (type != "vless" && type != "hysteria2") continue;
    if (!o.contains("server") || !o["server"].is_string()) continue;
    std::string server = o["server"];
    // Example: servers "a", "", "b", "a" give ["a", "b"]; the linear search keeps the order of
    // first appearance.
    if (!server.empty() && std::find(ips.begin(), ips.end(), server) == ips.end()) ips.push_back(server);
  }
  return ips;
}

std::string clashSecretFromConfig(std::string_view document) {
  auto doc = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  auto it = doc.find("experimental");
  if (it == doc.end() || !it->is_object()) return {};
  auto api = it->find("clash_api");
  if (api == it->end() || !api->is_object()) return {};
  auto secret = api->find("secret");
  // A missing or non-object level, or a non-string secret, gives "".
  return secret != api->end() && secret->is_string() ? secret->get<std::string>() : std::string();
}

}  // namespace tun
