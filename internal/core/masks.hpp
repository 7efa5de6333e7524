#pragma once
// Camouflage masks (which well-known site a Reality connection looks like a visit to)
// and the engine's outbound objects for the three protocols: VLESS with Reality
// ("rv"), Hysteria2 ("hq") and AnyTLS ("at"). The table is read-only and shared by
// the service and the desktop program.

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/core/vpn_params.hpp"
#include "internal/json/codec.hpp"

namespace core {

struct VpnMask {
  std::string ID;
  std::string Name;
  std::string CountryCode;
  std::string SNI;
  std::string ShortID;

  static constexpr std::string_view kJsonName = "VpnMask";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("id", &VpnMask::ID), Field("name", &VpnMask::Name),
                      Field("countryCode", &VpnMask::CountryCode), Field("sni", &VpnMask::SNI),
                      Field("shortId", &VpnMask::ShortID, json::Omit::Empty)};
  }
  friend bool operator==(const VpnMask&, const VpnMask&) = default;
};

inline constexpr std::size_t kMaskCount = 16;
// In the order of the "mask-" outbounds and of the desktop program's list.
const std::array<VpnMask, kMaskCount>& maskTable();
const VpnMask& autoMask();

// "auto" gives the automatic mask; an id that names no row gives row 0.
const VpnMask& maskByID(std::string_view id);
// "Авто" for "" and "auto", the row's name, or the id itself when it names no row.
std::string MaskName(std::string_view id);
// The automatic mask followed by the 16 rows.
std::vector<VpnMask> AllMasksForAPI();

// Engine outbound objects (keys sorted when written).
nlohmann::json vlessOutbound(std::string_view tag, const realityParams& p,
                             std::string_view serverName, std::string_view shortId);
nlohmann::json hysteria2Outbound(std::string_view tag, const hqParams& hq);
nlohmann::json anytlsOutbound(std::string_view tag, const anyTlsParams& at,
                              std::string_view maskServerName);

struct RvOutbounds {
  std::vector<nlohmann::json> outbounds;
  std::vector<std::string> tags;
};
// Sixteen "mask-<id>" VLESS outbounds for the automatic choice, else one "rv-<id>".
RvOutbounds rvOutbounds(const realityParams& p, std::string_view maskID);

}  // namespace core
