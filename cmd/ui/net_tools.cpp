/*
 * Answers the bridge's network endpoints: the public address with its location, TCP latency to one
 * host or to every mask's SNI, a fixed row of diagnostics, the services check and the update
 * check. The address lookup tries three outside services in turn through one HttpClient, decodes
 * each into its own reply struct, maps it onto ipInfo and then lets a table of known addresses
 * override the location. The latency and services checks start one jthread per target, and the
 * reply is written only after the block holding the jthreads ends and every thread has joined.
 * Failures come back as data: an empty ip, -1 ms, "fail" or "warn" statuses, or available false.
 */
#include "cmd/ui/net_tools.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/ui/bridge.hpp"
#include "cmd/ui/json_body.hpp"
#include "cmd/ui/url.hpp"
#include "cmd/ui/versions.hpp"
#include "internal/base/build_values.hpp"
#include "internal/core/masks.hpp"
#include "internal/platform/net.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each HttpClient here takes one of these as its whole-request bound; its handshake bound stays at
// the client's default.
constexpr auto kLookupTimeout = 6s;  // /api/ip and the services check
constexpr auto kSlowTimeout = 8s;    // diagnostics and updates
constexpr auto kDialTimeout = 2s;
// With kDialTimeout, a host that never answers costs bestConnectMs up to 3 × 2 s = 6 s.
constexpr int kDialAttempts = 3;

// Whole milliseconds, truncated by duration_cast; steady_clock keeps wall-clock changes out of the
// timings.
std::int64_t MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// ASCII letters only; every other byte, UTF-8 included, passes through unchanged, so "nl" becomes
// "NL".
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The HTTP status is not looked at: any reply whose body decodes is returned, and callers reject
// it by its fields.
template <class T>
std::optional<T> GetJSON(const HttpClient& c, const std::string& url) {
  auto reply = c.Get(url);
  if (!reply) return std::nullopt;
  T out;
  if (!decodeFirst(reply->body, out)) return std::nullopt;
  return out;
}

// Mirrors the fields the query string asks for; a status of "fail" is how this service says it has
// no answer.
struct ipApiReply {
  std::string query, country, countryCode, city, isp, status;
  static constexpr std::string_view kJsonName = "ipApiReply";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("query", &ipApiReply::query), Field("country", &ipApiReply::country),
                      Field("countryCode", &ipApiReply::countryCode),
                      Field("city", &ipApiReply::city), Field("isp", &ipApiReply::isp),
                      Field("status", &ipApiReply::status)};
  }
};

struct ipInfoReply {
  std::string ip, country, city, org;
  static constexpr std::string_view kJsonName = "ipInfoReply";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("ip", &ipInfoReply::ip), Field("country", &ipInfoReply::country),
                      Field("city", &ipInfoReply::city), Field("org", &ipInfoReply::org)};
  }
};

struct myIPCountry {
  std::string code, name;
  static constexpr std::string_view kJsonName = "myIPCountry";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("code", &myIPCountry::code),
                      json::Field("name", &myIPCountry::name)};
  }
};
struct myIPIsp {
  std::string name;
  static constexpr std::string_view kJsonName = "myIPIsp";
  static constexpr auto JsonFields() { return std::tuple{json::Field("name", &myIPIsp::name)}; }
};
// This service nests country and isp as objects, hence the two small structs above.
struct myIPReply {
  std::string ip;
  myIPCountry country;
  std::string city;
  myIPIsp isp;
  static constexpr std::string_view kJsonName = "myIPReply";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("ip", &myIPReply::ip), Field("country", &myIPReply::country),
                      Field("city", &myIPReply::city), Field("isp", &myIPReply::isp)};
  }
};

struct diagnosis {
  std::vector<chk> checks;
  bool running = false;  // the checks above ran to the end before this reply
  static constexpr std::string_view kJsonName = "diagnosis";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("checks", &diagnosis::checks),
                      json::Field("running", &diagnosis::running)};
  }
};

// The release manifest; an empty minVersion means no update is forced.
struct manifest {
  std::string version, url, changes, minVersion;
  static constexpr std::string_view kJsonName = "manifest";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("version", &manifest::version), Field("url", &manifest::url),
                      Field("changes", &manifest::changes),
                      Field("minVersion", &manifest::minVersion)};
  }
};

}  // namespace

std::optional<ipInfo> tryIPApi(const HttpClient& c) {
  auto r = GetJSON<ipApiReply>(c, base::OutsideAddress(base::kGeoIPApi) +
                                      "/json/?fields=query,country,countryCode,city,isp,status");
  // A refused lookup or an answer with no address falls through to the next service.
  if (!r || r->status == "fail" || r->query.empty()) return std::nullopt;
  return ipInfo{r->query, r->country, r->countryCode, r->city, r->isp};
}

std::optional<ipInfo> tryIPInfo(const HttpClient& c) {
  auto r = GetJSON<ipInfoReply>(c, base::OutsideAddress(base::kGeoIPInfo) + "/json");
  if (!r || r->ip.empty()) return std::nullopt;
  // "AS13335 Cloudflare, Inc." names its provider after the AS number.
  auto space = r->org.find(' ');
  // Example: an org of "AS64500 Example Net" gives isp "Example Net"; an org with no space is kept
  // whole.
  std::string isp = space == std::string::npos ? r->org : r->org.substr(space + 1);
  // The same country text fills both fields, upper-cased for the code: "nl" gives Country "nl" and
  // CountryCode "NL".
  return ipInfo{r->ip, r->country, Upper(r->country), r->city, isp};
}

std::optional<ipInfo> tryMyIP(const HttpClient& c) {
  auto r = GetJSON<myIPReply>(c, base::OutsideAddress(base::kGeoMyIP) + "/v2/ip.json");
  if (!r || r->ip.empty()) return std::nullopt;
  return ipInfo{r->ip, r->country.name, Upper(r->country.code), r->city, r->isp.name};
}

void applyKnownIPLocation(ipInfo& info) {
  struct Location {
    std::string_view country, code, city;
  };
  // Rebuilt on every call; the match is exact on the IP text, so only an address equal to what
  // OutsideAddress returns is corrected.
  const std::map<std::string, Location> knownIPLocations = {
      {base::OutsideAddress(base::kVendorServerNL), {"Netherlands", "NL", "Amsterdam"}},
  };
  if (auto it = knownIPLocations.find(info.IP); it != knownIPLocations.end()) {
    info.Country = it->second.country;
    info.CountryCode = it->second.code;
    info.City = it->second.city;
  }
}

// Takes the fastest of the connects that succeed, so one success in three is enough. Example:
// fail, 120 ms, 95 ms gives 95.
std::int64_t bestConnectMs(const std::string& host) {
  std::int64_t best = -1;
  if (host.empty()) return best;
  // The host text is taken as it stands: one that already names a port does not parse.
  auto addr = splitHostPort(host + ":443");
  for (int i = 0; i < kDialAttempts; ++i) {
    // A host that does not parse gives -1 without any dial.
    if (!addr) break;
    auto t0 = Clock::now();
    // Failed connects are not timed and do not count against the best.
    if (!platform::ProbeTCP(addr->host, addr->port, kDialTimeout)) continue;
    std::int64_t ms = MsSince(t0);
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

// Worst case is all three lookups running to their 6 s bound, about 18 s.
void Bridge::handleIP(const ApiRequest&, Writer& w) {
  HttpClient client(kLookupTimeout);
  std::optional<ipInfo> info = tryIPApi(client);
  if (!info) info = tryIPInfo(client);
  if (!info) info = tryMyIP(client);
  // All three failing gives {"ip":""} instead of an HTTP error.
  if (!info || info->IP.empty()) return writeJSON(w, nlohmann::json{{"ip", ""}});
  applyKnownIPLocation(*info);
  writeJSON(w, *info);
}

void Bridge::handleServerPing(const ApiRequest& r, Writer& w) {
  // A request without host gives an empty string and so -1.
  writeJSON(w, nlohmann::json{{"ms", bestConnectMs(r.query("host"))}});
}

void Bridge::handleLatency(const ApiRequest&, Writer& w) {
  std::mutex mu;
  std::map<std::string, std::int64_t> results;  // guarded by mu
  {
    std::vector<std::jthread> tasks;
    // Masks without an SNI are absent from the reply; a repeated ID keeps whichever thread wrote
    // last.
    for (const auto& m : core::AllMasksForAPI()) {
      if (m.SNI.empty()) continue;
      // id and sni are copied into each thread; mu and results are taken by reference, which holds
      // because the threads are joined before the block ends.
      tasks.emplace_back([&mu, &results, id = m.ID, sni = m.SNI] {
        std::int64_t ms = bestConnectMs(sni);
        std::lock_guard lock(mu);
        results[id] = ms;
      });
    }
  }  // every task has ended here
  writeJSON(w, results);
}

void Bridge::handleDiagnostics(const ApiRequest&, Writer& w) {
  HttpClient client(kSlowTimeout);
  std::vector<chk> checks;

  bool online = client.Head(base::OutsideAddress(base::kDiagWebSite)).has_value();
  checks.push_back({"Интернет", "Доступность сети", online ? "ok" : "fail", ""});

  bool dns = platform::ResolveHost(base::OutsideAddress(base::kDiagHostName), kSlowTimeout)
                 .has_value();
  checks.push_back({"DNS", "Разрешение имён", dns ? "ok" : "fail", ""});

  // Both the tunnel check and the DNS-leak check rest on this one country code. No answer leaves
  // cc empty: "warn" for the tunnel and "ok" for the leak.
  auto where = tryIPApi(client);
  std::string cc = where ? where->CountryCode : "";
  checks.push_back(
      {"VPN-туннель", "Трафик вне России", cc.empty() || cc == "RU" ? "warn" : "ok", cc});

  std::string site = base::OutsideAddress(base::kVendorSite);
  std::string siteHost = site;
  // siteHost only labels the check; an address that does not parse is shown whole.
  if (auto u = parseURL(site)) siteHost = u->host;
  auto t0 = Clock::now();
  bool reached = client.Head(site).has_value();
  // The time covers resolving, connecting, TLS and the HEAD reply together.
  std::int64_t ms = MsSince(t0);
  checks.push_back({"Сервер", "Отклик " + siteHost, reached ? "ok" : "fail",
                    reached ? fmt::format("{} мс", ms) : ""});

  checks.push_back({"DNS-утечка", "Нет утечки", cc == "RU" ? "warn" : "ok", ""});

  writeJSON(w, diagnosis{std::move(checks), false});
}

void Bridge::handleServicesCheck(const ApiRequest&, Writer& w) {
  HttpClient client(kLookupTimeout);
  // Sized before any thread starts, so each thread writes only its own element and no lock is
  // needed.
  std::vector<res> slots(base::kProbedServices.size());
  {
    std::vector<std::jthread> tasks;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // The client is shared by reference; each call makes its own curl handle, so the threads
      // share no transfer state.
      tasks.emplace_back([&client, &slot = slots[i], svc = base::kProbedServices[i]] {
        auto t0 = Clock::now();
        auto reply = client.Head(base::OutsideAddress(svc.url));
        // Recorded on failure too, so a service that times out shows about the 6 s bound.
        slot.Ms = MsSince(t0);
        slot.Name = std::string(svc.display);
        // Refusals (403, 404) still show the service is reachable; only 5xx is not.
        slot.OK = reply && reply->status < 500;
      });
    }
  }
  // Answers {"services":[...]} in kProbedServices order.
  writeJSON(w, std::map<std::string, std::vector<res>>{{"services", slots}});
}

void Bridge::handleUpdates(const ApiRequest&, Writer& w) {
  const nlohmann::json none = {{"available", false}};
  HttpClient client(kSlowTimeout);
  auto reply = client.Get(base::OutsideAddress(base::kVendorSite) +
                          std::string(base::kReleaseManifestPath));
  // Redirects are followed first; only a final status of exactly 200 goes on.
  if (!reply || reply->status != 200) return writeJSON(w, none);
  manifest m;
  if (!decodeFirst(reply->body, m) || m.version.empty()) return writeJSON(w, none);
  bool newer = verLess(appVersion, m.version);
  // forced makes the update available even when the manifest's version is not newer than
  // appVersion.
  bool forced = !m.minVersion.empty() && verLess(appVersion, m.minVersion);
  writeJSON(w, nlohmann::json{{"available", newer || forced},
                              {"forced", forced},
                              {"version", m.version},
                              {"url", m.url},
                              {"changes", m.changes}});
}

}  // namespace ui
