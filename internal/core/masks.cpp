/*
 * Keeps the fixed mask table with lookups over it, and turns the protocol parameters into engine
 * outbound JSON objects. Both tables are function-local statics, built on first use. Per-mask
 * entries in realityParams and anyTlsParams can replace a row's server name, short id or ECH list.
 * rvOutbounds ties these together: for each chosen row it asks the parameters for the name and
 * short id, then builds one VLESS outbound with a matching tag.
 */
#include "internal/core/masks.hpp"

#include "internal/core/random.hpp"

namespace core {

const std::array<VpnMask, kMaskCount>& maskTable() {
  // Server names are hosts of each brand's public web site. The short ids are the
  // ones the VPN servers are set up to accept; the backend may override both.
  static const std::array<VpnMask, kMaskCount> table = {{
      {"gosuslugi", "Госуслуги", "RU", "www.gosuslugi.ru", "a1f3c2d4"},
      {"sber", "Сбербанк", "RU", "www.sberbank.ru", "b2e4d3c5"},
      {"nalog", "ФНС России", "RU", "www.nalog.gov.ru", "c3d5e4f6"},
      {"tinkoff", "Тинькофф", "RU", "www.tbank.ru", "d4c6f5a7"},
      {"yandex", "Яндекс", "RU", "ya.ru", "e5b7a6b8"},
      {"vk", "ВКонтакте", "RU", "vk.com", "f6a8b7c9"},
      {"okru", "Одноклассники", "RU", "ok.ru", "07f9c8da"},
      {"ozon", "Озон", "RU", "www.ozon.ru", "18e0d9eb"},
      {"avito", "Авито", "RU", "www.avito.ru", "29d1eafc"},
      {"ria", "РИА Новости", "RU", "ria.ru", "3ac2fb0d"},
      {"spotify", "Spotify", "SE", "open.spotify.com", "4bb30c1e"},
      {"twitch", "Twitch", "US", "www.twitch.tv", "5ca41d2f"},
      {"apple", "Apple", "US", "www.apple.com", "6d952e30"},
      {"microsoft", "Microsoft", "US", "www.microsoft.com", "7e863f41"},
      {"booking", "Booking.com", "NL", "www.booking.com", "8f774052"},
      {"sony", "Sony", "JP", "www.sony.com", "90685163"},
  }};
  return table;
}

const VpnMask& autoMask() {
  static const VpnMask mask{"auto", "Авто", "", "", ""};
  return mask;
}

const VpnMask& maskByID(std::string_view id) {
  if (id == "auto") return autoMask();
  for (const auto& row : maskTable()) {
    if (row.ID == id) return row;
  }
  // An unknown id falls back to row 0 instead of failing, so callers always get a real row;
  // MaskName, by contrast, returns an unknown id unchanged.
  return maskTable()[0];
}

std::string MaskName(std::string_view id) {
  if (id.empty() || id == "auto") return "Авто";
  for (const auto& row : maskTable()) {
    if (row.ID == id) return row.Name;
  }
  return std::string(id);
}

std::vector<VpnMask> AllMasksForAPI() {
  // The automatic mask comes first, then the table rows in order: 17 entries in all.
  std::vector<VpnMask> list{autoMask()};
  list.insert(list.end(), maskTable().begin(), maskTable().end());
  return list;
}

std::vector<std::string> anyTlsParams::echFor(std::string_view serverName) const {
  if (!serverName.empty()) {
    // A per-SNI entry wins only when it is present and non-empty; otherwise the shared ECH list is
    // used, and that list may itself be empty.
    if (auto it = ECHBySni.find(std::string(serverName)); it != ECHBySni.end() && !it->second.empty()) {
      return it->second;
    }
  }
  return ECH;
}

std::string realityParams::shortID(std::string_view maskID, const std::string& fallback) const {
  for (const auto& m : Masks) {
    if (m.MaskID != maskID) continue;
    // The first entry for this mask that holds short ids decides: from a list it draws a random
    // pick, otherwise it takes its single ShortID. Entries with neither are passed over. With no
    // usable entry, the fallback is used; rvOutbounds passes the table row's ShortID as that
    // fallback.
    if (!m.ShortIDs.empty()) return m.ShortIDs[Random().Below(m.ShortIDs.size())];
    if (!m.ShortID.empty()) return m.ShortID;
  }
  return fallback;
}

std::string realityParams::sni(const VpnMask& mask) const {
  for (const auto& m : Masks) {
    // The first entry for this mask supplies the server name; without one, the table row's SNI is
    // used.
    if (m.MaskID == mask.ID) return m.SNI;
  }
  return mask.SNI;
}

namespace {

// A port of 0 counts as unset and becomes 443; a port such as 8443 stays as it is.
std::int64_t PortOr443(std::int64_t port) { return port == 0 ? 443 : port; }

nlohmann::json Utls() { return {{"enabled", true}, {"fingerprint", "chrome"}}; }

}  // namespace

nlohmann::json vlessOutbound(std::string_view tag, const realityParams& p,
                             std::string_view serverName, std::string_view shortId) {
  nlohmann::json tls = {
      {"enabled", true},
      {"server_name", serverName},
      {"record_fragment", true},
      {"utls", Utls()},
      {"reality", {{"enabled", true}, {"public_key", p.PublicKey}, {"short_id", shortId}}},
  };
  if (p.TlsFragment) tls["fragment"] = true;
  return {
      {"type", "vless"},
      {"tag", tag},
      {"server", p.Server},
      {"server_port", PortOr443(p.Port)},
      {"uuid", p.UUID},
      {"flow", p.Flow.empty() ? "xtls-rprx-vision" : p.Flow},
      {"tls", std::move(tls)},
  };
}

nlohmann::json hysteria2Outbound(std::string_view tag, const hqParams& hq) {
  nlohmann::json out = {
      {"type", "hysteria2"},
      {"tag", tag},
      {"server", hq.Server},
      {"server_port", PortOr443(hq.Port)},
      {"password", hq.Password},
      {"udp_fragment", true},
      {"up_mbps", 20},
      {"down_mbps", 100},
      {"tls", {{"enabled", true}, {"server_name", hq.SNI}}},
  };
  if (!hq.ObfsPassword.empty()) {
    out["obfs"] = {{"type", hq.ObfsType.empty() ? "salamander" : hq.ObfsType},
                   {"password", hq.ObfsPassword}};
  }
  return out;
}

nlohmann::json anytlsOutbound(std::string_view tag, const anyTlsParams& at,
                              std::string_view maskServerName) {
  nlohmann::json tls = {{"enabled", true}, {"server_name", at.SNI}, {"utls", Utls()}};
  // ECH is chosen by the mask's server name, not by at.SNI. The ech block is left out entirely
  // when the chosen list is empty.
  if (auto ech = at.echFor(maskServerName); !ech.empty()) {
    tls["ech"] = {{"enabled", true}, {"config", ech}};
  }
  return {
      {"type", "anytls"},
      {"tag", tag},
      {"server", at.Server},
      {"server_port", PortOr443(at.Port)},
      {"password", at.Password},
      {"tls", std::move(tls)},
  };
}

RvOutbounds rvOutbounds(const realityParams& p, std::string_view maskID) {
  RvOutbounds out;
  // Each call pushes to both vectors, so tags[i] always names outbounds[i].
  auto add = [&](const std::string& tag, const VpnMask& row) {
    out.outbounds.push_back(vlessOutbound(tag, p, p.sni(row), p.shortID(row.ID, row.ShortID)));
    out.tags.push_back(tag);
  };
  // An empty id or "auto" gives one outbound per table row, 16 in all, each tagged "mask-" plus
  // the row id. Any other id gives a single "rv-" outbound. Because maskByID maps unknown ids to
  // row 0, that tag carries row 0's id rather than the id that was asked for.
  if (maskID.empty() || maskID == "auto") {
    for (const auto& row : maskTable()) add("mask-" + row.ID, row);
  } else {
    const VpnMask& row = maskByID(maskID);
    add("rv-" + row.ID, row);
  }
  return out;
}

}  // namespace core
