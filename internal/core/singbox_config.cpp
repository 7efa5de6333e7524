/*
 * Assembles the engine's JSON configuration from the backend's VPN parameters and the user's
 * choices. buildSingboxConfig takes the outbounds and tags from rvOutbounds, may add an AnyTLS and
 * a Hysteria2 outbound, and groups every member under one urltest outbound tagged "proxy". It then
 * wraps them with the DNS section from buildDNS, the tun inbound from tunInbound, the routing
 * rules and a control block whose secret comes from newClashSecret. The helpers are pure json
 * builders; newClashSecret alone draws on the shared random source. The route's final target and
 * the dns_proxy detour both name "proxy", so the group's tag must stay "proxy".
 */
#include "internal/core/singbox_config.hpp"

#include "internal/base/build_values.hpp"
#include "internal/core/engine.hpp"
#include "internal/core/masks.hpp"
#include "internal/core/random.hpp"
#include "internal/json/codec.hpp"

namespace core {

using nlohmann::json;

// Direct resolution covers the built-in domain list followed by the caller's domains, in that
// order with duplicates kept. Every other name falls to dns_proxy, which uses the ad-blocking
// resolver when adBlocker is set and the tunnel resolver otherwise.
json buildDNS(bool adBlocker, const std::vector<std::string>& directDomains) {
  json suffixes = json::array();
  for (auto d : base::kDirectDNSDomains) suffixes.push_back(d);
  for (const auto& d : directDomains) suffixes.push_back(d);
  auto udp = [](std::string_view tag, std::string_view server) {
    return json{{"tag", tag}, {"type", "udp"}, {"server", server}, {"server_port", 53}};
  };
  json proxy = udp("dns_proxy", adBlocker ? base::kAdBlockResolver : base::kTunnelResolver);
  // The detour sends this server's queries through the group tagged "proxy" in buildSingboxConfig,
  // so the two tags must agree.
  proxy["detour"] = "proxy";
  return {
      {"servers", json::array({udp("dns_direct", base::kDirectResolver),
                               udp("dns_direct_backup", base::kDirectBackupResolver), proxy})},
      {"rules", json::array({{{"domain_suffix", suffixes}, {"server", "dns_direct"}}})},
      {"final", "dns_proxy"},
      {"strategy", "ipv4_only"},
  };
}

// An empty tunStack becomes "mixed"; any other value is passed through unchecked. The three
// excluded ranges are the private IPv4 blocks, so local-network traffic is not routed into the tun
// device.
json tunInbound(std::string_view tunStack, bool natFullCone) {
  return {
      {"type", "tun"},
      {"tag", "tun-in"},
      {"interface_name", engine::kTunInterfaceName},
      {"address", json::array({"172.19.0.1/30"})},
      {"mtu", 1400},
      {"auto_route", true},
      {"strict_route", true},
      {"stack", tunStack.empty() ? std::string_view("mixed") : tunStack},
      {"endpoint_independent_nat", natFullCone},
      {"udp_timeout", "5m"},
      {"route_exclude_address", json::array({"192.168.0.0/16", "10.0.0.0/8", "172.16.0.0/12"})},
  };
}

// members keeps the caller's order. buildSingboxConfig pairs tolerance 500 with interruption when
// Hysteria2 is a member, and 50 without interruption otherwise.
json urltestOutbound(const std::vector<std::string>& members, int tolerance, bool interruptExisting) {
  return {
      {"type", "urltest"},
      {"tag", "proxy"},
      {"outbounds", members},
      {"url", base::kProbeURL},
      {"interval", "1m"},
      {"tolerance", tolerance},
      {"idle_timeout", "10m"},
      {"interrupt_exist_connections", interruptExisting},
  };
}

// Each byte becomes two digits, high nibble first: byte 0xa0 gives "a0" and byte 0x0f gives "0f",
// so 24 bytes give 48 characters. A failing source yields an empty string, never a partial one.
std::string newClashSecret() {
  unsigned char bytes[24];
  if (!Random().Bytes(bytes)) return {};
  std::string hex;
  hex.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 0xF];
  }
  return hex;
}

base::Result<std::string> buildSingboxConfig(const realityParams& params, std::string_view maskID,
                                             std::string_view protocol, bool adBlocker,
                                             const std::vector<std::string>& directDomains,
                                             std::string_view tunStack, bool natFullCone,
                                             std::string_view ruleSetPath) {
  // These outbounds are moved in first, so they precede "at", "hq", the group and "direct" in the
  // output.
  RvOutbounds rv = rvOutbounds(params, maskID);
  json outbounds = json::array();
  for (auto& o : rv.outbounds) outbounds.push_back(std::move(o));

  // An AnyTLS entry with an empty server counts as absent.
  bool hasAnyTLS = params.AnyTLS && !params.AnyTLS->Server.empty();
  if (hasAnyTLS) {
    std::string maskServerName;
    // The first mask entry whose id equals maskID supplies the server name. With no match, the
    // name stays empty and anytlsOutbound receives "".
    for (const auto& m : params.Masks) {
      if (m.MaskID == maskID) {
        maskServerName = m.SNI;
        break;
      }
    }
    outbounds.push_back(anytlsOutbound("at", *params.AnyTLS, maskServerName));
  }

  bool hqAvailable = params.HQ && !params.HQ->Server.empty();
  // Hysteria2 is used for "hq", or for "auto" unless AutoFirst is "rv". Any other protocol leaves
  // it out, and "hq" without a usable server builds the same document as "rv".
  bool useHQ = hqAvailable && (protocol == "hq" || (protocol == "auto" && params.AutoFirst != "rv"));
  std::vector<std::string> members;
  if (useHQ) {
    outbounds.push_back(hysteria2Outbound("hq", *params.HQ));
    members.push_back("hq");
  }
  if (hasAnyTLS) members.push_back("at");
  // The group's order is hq, at, then the rv tags; with all three present and 16 rv tags that
  // makes 18 members.
  members.insert(members.end(), rv.tags.begin(), rv.tags.end());
  outbounds.push_back(useHQ ? urltestOutbound(members, 500, true) : urltestOutbound(members, 50, false));
  outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});

  // The rules are listed in the order they are meant to apply. Sniffing and DNS hijacking come
  // first, and the user's direct domains come before the resolve step.
  json rules = json::array({{{"action", "sniff"}}, {{"protocol", "dns"}, {"action", "hijack-dns"}}});
  if (!directDomains.empty()) {
    rules.push_back({{"domain_suffix", directDomains}, {"outbound", "direct"}});
  }
  // Resolving the destination through dns_proxy gives the address that the ip_cidr,
  // private-address and rule-set rules after it match against.
  rules.push_back({{"action", "resolve"}, {"server", "dns_proxy"}, {"strategy", "ipv4_only"}});
  // The VPN server itself never goes into the tunnel.
  rules.push_back({{"ip_cidr", json::array({params.Server + "/32"})}, {"outbound", "direct"}});
  rules.push_back({{"ip_is_private", true}, {"outbound", "direct"}});
  json route = {
      {"final", "proxy"},
      {"auto_detect_interface", true},
      {"default_domain_resolver", {{"server", "dns_direct"}, {"strategy", "prefer_ipv4"}}},
  };
  // Without a path there are five rules (six with direct domains). The rule set's tag must equal
  // the "geoip-ru" named in the appended rule.
  if (!ruleSetPath.empty()) {
    rules.push_back({{"rule_set", "geoip-ru"}, {"outbound", "direct"}});
    route["rule_set"] = json::array(
        {{{"type", "local"}, {"tag", "geoip-ru"}, {"format", "source"}, {"path", ruleSetPath}}});
  }
  // The rules are moved in only after the optional rule-set rule has been appended.
  route["rules"] = std::move(rules);

  // newClashSecret runs on every call, so each document gets a fresh secret. With a failing random
  // source the document still builds, with an empty secret.
  json doc = {
      {"log", {{"level", "warn"}, {"timestamp", true}}},
      {"dns", buildDNS(adBlocker, directDomains)},
      {"inbounds", json::array({tunInbound(tunStack, natFullCone)})},
      {"outbounds", std::move(outbounds)},
      {"route", std::move(route)},
      {"experimental",
       {{"clash_api", {{"external_controller", engine::kControlAddress}, {"secret", newClashSecret()}}}}},
  };
  // nlohmann::json keeps object keys in a sorted map, so every level is in byte order.
  return ::json::Dump(doc);
}

}  // namespace core
