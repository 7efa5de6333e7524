#include "internal/core/config_fetch.hpp"

#include <fmt/format.h>

#include "internal/core/auth.hpp"
#include "internal/core/domain_tunnel.hpp"
#include "internal/core/singbox_config.hpp"
#include "internal/secrets/secrets.hpp"

namespace core {
namespace {

std::string OrDefault(const std::string& v, std::string_view fallback) {
  return v.empty() ? std::string(fallback) : v;
}

}  // namespace

bool configIsCurrent(std::string_view document) {
  return document.find("default_domain_resolver") != std::string_view::npos &&
         document.find(R"("action":"sniff")") != std::string_view::npos &&
         document.find(R"("type":"tun")") != std::string_view::npos;
}

std::uint32_t hashDomains(const std::vector<std::string>& domains) {
  std::uint32_t result = 0;
  for (const auto& d : domains) {
    std::uint32_t h = 2166136261u;
    for (char ch : d) {
      h ^= static_cast<unsigned char>(ch);
      h *= 16777619u;
    }
    result ^= h;
  }
  return result;
}

std::string configKey(const Settings& s, std::uint32_t domainsHash) {
  return fmt::format("{}-{}-{}-{}-ab{}-d{:08x}-{}-nat{}", configSchema,
                     OrDefault(s.SelectedProtocol, "auto"), OrDefault(s.SelectedMaskID, "auto"),
                     s.SelectedServerHost, s.AdBlocker, domainsHash, OrDefault(s.TunStack, "mixed"),
                     s.NatFullCone);
}

void purgeStaleConfig() {
  auto version = secrets::ReadFile(kConfigVersionFile);
  if (version && version->size() >= configSchema.size() && version->starts_with(configSchema)) {
    auto doc = secrets::ReadFile(kConfigFile);
    if (!doc || configIsCurrent(*doc)) return;
  }
  (void)secrets::Remove(kConfigFile);
  (void)secrets::Remove(kConfigVersionFile);
}

base::Result<realityParams> fetchRealityParams() {
  if (auto auth = ensureAuth(); !auth) return base::Fail("auth: ", auth.error());
  realityParams params;
  if (auto got = apiGetJSON("/api/v1/config", params); !got) return std::unexpected(got.error());
  if (params.Server.empty()) return base::Fail("empty config");
  return params;
}

base::Result<FetchedConfig> fetchVPNConfig() {
  (void)secrets::EnsureBaseDir();
  purgeStaleConfig();

  Settings s = GetSettings();
  DomainTunnelChoice choice = loadDomainTunnel();
  std::vector<std::string> direct = directDomainsFromEnabled(choice.enabled);
  if (choice.custom) direct.insert(direct.end(), choice.custom->begin(), choice.custom->end());
  std::string geoipPath = ensureGeoipRu();
  std::string key = configKey(s, hashDomains(direct));

  auto params = fetchRealityParams();
  if (!params) {
    if (!params.error().Is(errUpgradeRequired)) {
      // Offline: the last good document, whatever settings it was built from.
      if (auto cached = secrets::ReadFile(kConfigFile); cached && configIsCurrent(*cached)) {
        return FetchedConfig{std::move(*cached), key};
      }
    }
    return std::unexpected(params.error());
  }
  if (!s.SelectedServerHost.empty()) {
    params->Server = s.SelectedServerHost;
    if (params->HQ) params->HQ->Server = s.SelectedServerHost;
  }
  auto doc = buildSingboxConfig(*params, OrDefault(s.SelectedMaskID, "auto"),
                                OrDefault(s.SelectedProtocol, "auto"), s.AdBlocker, direct,
                                s.TunStack, s.NatFullCone, geoipPath);
  if (!doc) return std::unexpected(doc.error());
  if (!configIsCurrent(*doc)) return base::Fail("config build invalid (schema)");
  (void)secrets::WriteFile(kConfigFile, *doc, 0644);
  (void)secrets::WriteFile(kConfigVersionFile, key, 0644);
  return FetchedConfig{std::move(*doc), key};
}

base::Result<FetchedConfig> FetchVPNConfig() { return fetchVPNConfig(); }

}  // namespace core
