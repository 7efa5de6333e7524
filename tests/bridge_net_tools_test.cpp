// The network tools of the bridge against loopback stand-ins for every outside service
// (geolocation, diagnostics sites, popular services, the release manifest), pointed at
// through the RAVIK_URL_* development overrides.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <regex>

#include <nlohmann/json.hpp>

#include "internal/core/masks.hpp"
#include "tests/support/bridge_harness.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::RunningBridge;
using testsupport::TempDir;

// What any path nobody Set answers.
struct Canned {
  int status = 404;
  std::string body = "not found";
};

// One loopback server standing in for all outside services: each path answers what the
// test put there (404 otherwise), for GET and HEAD alike.
class OutsideWorld {
 public:
  OutsideWorld() {
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      // The reply is copied out under the lock because tests change replies_ while the bridge's
      // requests are being served.
      Canned c = replies_.count(req.path) ? replies_[req.path] : Canned{};
      res.status = c.status;
      res.set_content(c.body, "application/json");
    };
    http_.server().Get(".*", answer);
    base_ = http_.Start();
    // A port that refuses connections, for services that are down.
    testsupport::HttpStandIn gone;
    dead_ = gone.Start();
  }
  void Set(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mu_);
    replies_[path] = {status, std::move(body)};
  }
  void Clear() {
    std::lock_guard lock(mu_);
    replies_.clear();
  }
  const std::string& base() const { return base_; }
  const std::string& dead() const { return dead_; }

 private:
  std::mutex mu_;
  std::map<std::string, Canned> replies_;  // guarded by mu_
  testsupport::HttpStandIn http_;
  std::string base_;
  std::string dead_;
};

// Overwrites RAVIK_URL_<name>. Tests call it mid-test to repoint a single service.
void Point(const char* name, const std::string& url) {
  ::setenv((std::string("RAVIK_URL_") + name).c_str(), url.c_str(), 1);
}

// bridge_ is built before SetUp runs, and the diagnostics test repoints services mid-test and sees
// the change. So the overrides set here and by Point take effect on later requests.
class NetToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RAVIK_PIPE", (dir_.path() + "/absent").c_str(), 1);
    // All three geolocation lookups share one server. They are told apart by path: /json/, /json
    // and /v2/ip.json.
    for (const char* geo : {"GEO_IPAPI", "GEO_IPINFO", "GEO_MYIP"}) Point(geo, world_.base());
    Point("DIAG_SITE", world_.base() + "/site");
    Point("DIAG_HOST", "localhost");
    Point("VENDOR_SITE", world_.base());
    // The vendor's own address. The last public-address case expects a lookup returning it to be
    // reported as Amsterdam, NL, whatever the geolocation said.
    Point("VENDOR_SERVER_NL", "198.51.100.80");
    // "/" and "/site" answer 200 so the reachability checks pass by default.
    world_.Set("/site", 200, "");
    world_.Set("/", 200, "");
    ASSERT_EQ(bridge_.startError(), "");
  }
  // Checks the status and the exact Content-Type (no charset) before parsing.
  nlohmann::json GetJSON(const std::string& path) {
    auto r = bridge_.Get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << path;
    return nlohmann::json::parse(r.body);
  }

  TempDir dir_;
  OutsideWorld world_;
  RunningBridge bridge_;
};

TEST_F(NetToolsTest, PublicAddressFallsThroughTheThreeLookups) {
  struct Case {
    const char* name;
    Canned ipApi, ipInfo, myIP;
    std::string want;
  };
  // A default Canned, a 404, so that lookup fails.
  const Canned none{};
  // From the cases: a "fail" status or empty ip moves on to the next lookup. A lowercase country
  // becomes an uppercase countryCode, and an org keeps what follows its first space. Nested
  // country and isp objects give their names, and when all fail the reply is just {"ip":""}.
  const Case cases[] = {
      {"first answers", {200, R"({"status":"success","query":"192.0.2.1","country":"Germany","countryCode":"DE","city":"Berlin","isp":"DT"})"},
       none, none,
       R"({"ip":"192.0.2.1","country":"Germany","countryCode":"DE","city":"Berlin","isp":"DT"})"},
      {"first fails, second answers", {200, R"({"status":"fail","query":"192.0.2.1"})"},
       {200, R"({"ip":"192.0.2.2","country":"nl","city":"Delft","org":"AS1136 KPN B.V."})"}, none,
       R"({"ip":"192.0.2.2","country":"nl","countryCode":"NL","city":"Delft","isp":"KPN B.V."})"},
      {"an org without a space stays whole", none,
       {200, R"({"ip":"192.0.2.2","country":"nl","org":"KPN"})"}, none,
       R"({"ip":"192.0.2.2","country":"nl","countryCode":"NL","city":"","isp":"KPN"})"},
      {"third answers", {200, R"({"query":""})"}, {500, "oops"},
       {200, R"({"ip":"192.0.2.3","country":{"code":"fi","name":"Finland"},"city":"Espoo","isp":{"name":"Elisa"}})"},
       R"({"ip":"192.0.2.3","country":"Finland","countryCode":"FI","city":"Espoo","isp":"Elisa"})"},
      {"all fail", {200, R"({"status":"fail"})"}, {200, R"({"ip":""})"}, {200, "[1,2]"},
       R"({"ip":""})"},
      {"the vendor's server is where the vendor says",
       {200, R"({"status":"success","query":"198.51.100.80","country":"Germany","countryCode":"DE","city":"Frankfurt","isp":"Vendor Hosting"})"},
       none, none,
       R"({"ip":"198.51.100.80","country":"Netherlands","countryCode":"NL","city":"Amsterdam","isp":"Vendor Hosting"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clear also removes the SetUp replies, which this test does not need; without it one case's
    // replies would leak into the next.
    world_.Clear();
    world_.Set("/json/", c.ipApi.status, c.ipApi.body);
    world_.Set("/json", c.ipInfo.status, c.ipInfo.body);
    world_.Set("/v2/ip.json", c.myIP.status, c.myIP.body);
    // Replies end with a newline.
    EXPECT_EQ(bridge_.Get("/api/ip").body, c.want + "\n");
  }
}

TEST_F(NetToolsTest, DiagnosticsFromRussiaAndWithoutLookups) {
  world_.Set("/json/", 200, R"({"status":"success","query":"192.0.2.1","countryCode":"RU"})");
  auto d = GetJSON("/api/diagnostics");
  EXPECT_EQ(d["running"], false);
  // Five checks in fixed order. The tunnel and DNS-leak checks warn here, and the tunnel's Detail
  // is the country code from the geolocation lookup.
  ASSERT_EQ(d["checks"].size(), 5u);
  const char* titles[] = {"Интернет", "DNS", "VPN-туннель", "Сервер", "DNS-утечка"};
  const char* statuses[] = {"ok", "ok", "warn", "ok", "warn"};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d["checks"][i]["Title"], titles[i]);
    EXPECT_EQ(d["checks"][i]["Status"], statuses[i]);
  }
  // The parsed object dumps its keys sorted, so this shows the field values only; the wire order
  // is checked below.
  EXPECT_EQ(d["checks"][0].dump(),
            R"({"Detail":"","Status":"ok","Sub":"Доступность сети","Title":"Интернет"})");
  EXPECT_EQ(d["checks"][2]["Detail"], "RU");
  EXPECT_EQ(d["checks"][3]["Sub"], "Отклик 127.0.0.1");
  EXPECT_TRUE(std::regex_match(d["checks"][3]["Detail"].get<std::string>(),
                               std::regex("[0-9]+ мс")))
      << d["checks"][3]["Detail"];
  // The record keeps its own key order on the wire.
  EXPECT_NE(bridge_.Get("/api/diagnostics").body.find(R"({"Title":"Интернет","Sub":)"),
            std::string::npos);

  // Nothing reachable, nothing resolves, no country.
  Point("DIAG_SITE", world_.dead());
  Point("VENDOR_SITE", world_.dead());
  Point("GEO_IPAPI", world_.dead());
  Point("DIAG_HOST", "no-such-host.invalid");
  d = GetJSON("/api/diagnostics");
  std::vector<std::string> got;
  for (const auto& c : d["checks"]) got.push_back(c["Status"].get<std::string>() + "|" + c["Detail"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"fail|", "fail|", "warn|", "fail|", "ok|"}));
}

TEST_F(NetToolsTest, ServicesCheckJudgesByStatus) {
  const char* names[] = {"SVC_YOUTUBE", "SVC_INSTAGRAM", "SVC_X", "SVC_DISCORD",
                         "SVC_TELEGRAM", "SVC_CHATGPT", "SVC_SPOTIFY"};
  // For status 0 the name points at the dead port, so the path Set for it is never asked.
  const int statuses[] = {404, 403, 503, 200, 500, 302, 0};  // 0: connection refused
  for (int i = 0; i < 7; ++i) {
    std::string path = "/svc" + std::to_string(i);
    world_.Set(path, statuses[i], "");
    Point(names[i], statuses[i] == 0 ? world_.dead() : world_.base() + path);
  }
  auto s = GetJSON("/api/services-check");
  ASSERT_EQ(s["services"].size(), 7u);
  const char* display[] = {"YouTube", "Instagram", "X (Twitter)", "Discord",
                           "Telegram", "ChatGPT", "Spotify"};
  // From the cases, 403, 404 and 302 count as reachable while 5xx and a refused connection do not.
  // ms is never negative, even on failure.
  const bool ok[] = {true, true, false, true, false, true, false};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(display[i]);
    EXPECT_EQ(s["services"][i]["name"], display[i]);
    EXPECT_EQ(s["services"][i]["ok"], ok[i]);
    EXPECT_GE(s["services"][i]["ms"].get<int>(), 0);
  }
}

TEST_F(NetToolsTest, UpdatesFromTheReleaseManifest) {
  struct Case {
    Canned manifest;
    std::string want;
  };
  // From the cases: 6.0 is not newer and 6.1 is. A minVersion above 6.0 forces the update and
  // marks it available even when version is not newer. Changes are HTML-escaped. A non-200 status,
  // an empty version or a non-JSON body gives only {"available":false}.
  const Case cases[] = {
      {{200, R"({"version":"6.0","minVersion":"6.1","url":"https://raviknet.com/d","changes":"x"})"},
       R"({"available":true,"changes":"x","forced":true,"url":"https://raviknet.com/d","version":"6.0"})"},
      {{200, R"({"version":"6.1","url":"u","changes":"<b>new</b>"})"},
       R"({"available":true,"changes":"\u003cb\u003enew\u003c/b\u003e","forced":false,"url":"u","version":"6.1"})"},
      {{200, R"({"version":"6.0","url":"u"})"},
       R"({"available":false,"changes":"","forced":false,"url":"u","version":"6.0"})"},
      {{404, R"({"version":"9.0"})"}, R"({"available":false})"},
      {{200, R"({"version":""})"}, R"({"available":false})"},
      {{200, "not json"}, R"({"available":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest.body);
    world_.Set("/linux/release.json", c.manifest.status, c.manifest.body);
    EXPECT_EQ(bridge_.Get("/api/updates").body, c.want + "\n");
  }
  // An unreachable manifest gives the same bare reply.
  Point("VENDOR_SITE", world_.dead());
  EXPECT_EQ(bridge_.Get("/api/updates").body, "{\"available\":false}\n");
}

TEST_F(NetToolsTest, PingAndLatencyFoldFailuresIntoMinusOne) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(bridge_.Get("/api/server-ping").body, "{\"ms\":-1}\n");
  // Without a host the ping answers -1 within half a second.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  // Nothing listens on the loopback's port 443; a host that names a port does not parse.
  for (const char* host : {"127.0.0.1", "127.0.0.1:80", "::1"}) {
    EXPECT_EQ(bridge_.Get(std::string("/api/server-ping?host=") + host).body, "{\"ms\":-1}\n")
        << host;
  }

  auto latency = GetJSON("/api/latency");
  std::vector<std::string> ids;
  // Every latency value must be an integer, and -1 stands in for failure.
  for (const auto& [id, ms] : latency.items()) {
    ids.push_back(id);
    EXPECT_TRUE(ms.is_number_integer()) << id;
  }
  std::vector<std::string> want;
  for (const auto& m : core::maskTable()) want.push_back(m.ID);
  // The parsed object iterates keys in sorted order, so the mask ids are sorted to compare.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);  // every mask with a site name, and no "auto"
}

}  // namespace
