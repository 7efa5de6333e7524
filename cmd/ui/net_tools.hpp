#pragma once
// Network tools the desktop program runs by itself: public IP with its location, TCP
// latency, diagnostics, the services check and the update check. Every failure becomes
// data in the reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "cmd/ui/outside_http.hpp"
#include "internal/base/build_values.hpp"
#include "internal/json/codec.hpp"

namespace ui {

inline constexpr std::string_view appVersion = base::kAppVersion;

struct ipInfo {
  std::string IP;
  std::string Country;
  std::string CountryCode;
  std::string City;
  std::string ISP;

  static constexpr std::string_view kJsonName = "ipInfo";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("ip", &ipInfo::IP), Field("country", &ipInfo::Country),
                      Field("countryCode", &ipInfo::CountryCode), Field("city", &ipInfo::City),
                      Field("isp", &ipInfo::ISP)};
  }
};

// One diagnostics line; its keys are the field names as they stand.
struct chk {
  std::string Title;
  std::string Sub;
  std::string Status;  // "ok", "warn" or "fail"
  std::string Detail;

  static constexpr std::string_view kJsonName = "chk";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("Title", &chk::Title), Field("Sub", &chk::Sub),
                      Field("Status", &chk::Status), Field("Detail", &chk::Detail)};
  }
};

// One services-check result.
struct res {
  std::string Name;
  bool OK = false;
  std::int64_t Ms = 0;

  static constexpr std::string_view kJsonName = "res";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("name", &res::Name), Field("ok", &res::OK), Field("ms", &res::Ms)};
  }
};

// The three geolocation lookups; nullopt on any transport or decoding failure and when
// the service's answer names no address.
std::optional<ipInfo> tryIPApi(const HttpClient& c);
std::optional<ipInfo> tryIPInfo(const HttpClient& c);
std::optional<ipInfo> tryMyIP(const HttpClient& c);

// Replaces the location of a known address (the vendor's servers) with the right one.
void applyKnownIPLocation(ipInfo& info);

// Best of three TCP connects to host:443 (2 s each) in whole milliseconds, or -1.
std::int64_t bestConnectMs(const std::string& host);

}  // namespace ui
