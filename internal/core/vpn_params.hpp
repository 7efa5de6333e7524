#pragma once
// The backend's VPN parameters (the answer of GET /api/v1/config).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/json/codec.hpp"

namespace core {

struct maskParams {
  std::string MaskID;
  std::string SNI;
  std::string ShortID;
  std::vector<std::string> ShortIDs;

  static constexpr std::string_view kJsonName = "maskParams";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("maskId", &maskParams::MaskID), Field("sni", &maskParams::SNI),
                      Field("shortId", &maskParams::ShortID),
                      Field("shortIds", &maskParams::ShortIDs)};
  }
};

struct hqParams {
  std::string Server;
  std::int64_t Port = 0;
  std::string Password;
  std::string SNI;
  std::string ObfsType;
  std::string ObfsPassword;

  static constexpr std::string_view kJsonName = "hqParams";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("server", &hqParams::Server),        Field("port", &hqParams::Port),
                      Field("password", &hqParams::Password),    Field("sni", &hqParams::SNI),
                      Field("obfs_type", &hqParams::ObfsType),
                      Field("obfs_password", &hqParams::ObfsPassword)};
  }
};

struct anyTlsParams {
  std::string Server;
  std::int64_t Port = 0;
  std::string Password;
  std::string SNI;
  std::vector<std::string> ECH;
  std::map<std::string, std::vector<std::string>> ECHBySni;

  // The ECH configuration for a server name: its own list when the backend gives a
  // non-empty one, else the general list.
  std::vector<std::string> echFor(std::string_view serverName) const;

  static constexpr std::string_view kJsonName = "anyTlsParams";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("server", &anyTlsParams::Server),
                      Field("port", &anyTlsParams::Port),
                      Field("password", &anyTlsParams::Password),
                      Field("sni", &anyTlsParams::SNI),
                      Field("ech", &anyTlsParams::ECH),
                      Field("ech_by_sni", &anyTlsParams::ECHBySni)};
  }
};

struct VpnMask;

struct realityParams {
  std::string Server;
  std::int64_t Port = 0;
  std::string UUID;
  std::string PublicKey;
  std::string Flow;
  std::vector<maskParams> Masks;
  std::optional<hqParams> HQ;
  std::string AutoFirst;
  std::optional<anyTlsParams> AnyTLS;
  bool TlsFragment = false;

  // The backend's short id for a mask (one of its list at random, else its single
  // value), or `fallback` when the backend gives none.
  std::string shortID(std::string_view maskID, const std::string& fallback) const;
  // The backend's server name for a mask (even an empty one), else the mask's own.
  std::string sni(const VpnMask& mask) const;

  static constexpr std::string_view kJsonName = "realityParams";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("server", &realityParams::Server),
                      Field("port", &realityParams::Port),
                      Field("uuid", &realityParams::UUID),
                      Field("publicKey", &realityParams::PublicKey),
                      Field("flow", &realityParams::Flow),
                      Field("masks", &realityParams::Masks),
                      Field("hq", &realityParams::HQ),
                      Field("autoFirst", &realityParams::AutoFirst),
                      Field("anytls", &realityParams::AnyTLS),
                      Field("tlsFragment", &realityParams::TlsFragment)};
  }
};

}  // namespace core
