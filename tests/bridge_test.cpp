// The bridge in this process against the real service, a service stand-in (for what
// the service cannot do yet or what a test must inspect) and loopback stand-ins.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cmd/ui/bridge.hpp"
#include "tests/support/bridge_harness.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Reply;
using testsupport::RunningBridge;
using testsupport::ServiceProcess;
using testsupport::ServiceStandIn;
using testsupport::TempDir;

// Path of the service binary under test, set by the build.
const std::string kService = RAVIK_SERVICE_BIN;

// Replaces the whole file with text.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// ---- routing, guard, page ----

class BridgeWithServiceTest : public ::testing::Test {
 protected:
  // Both members are built before SetUp, so this only checks that they came up; service_ is
  // declared first and outlives the bridge.
  void SetUp() override {
    ASSERT_TRUE(service_.ready());
    ASSERT_EQ(bridge_.startError(), "");
  }
  ServiceProcess service_{kService};
  RunningBridge bridge_;
};

TEST_F(BridgeWithServiceTest, GuardAdmitsOnlyLoopbackHostsAndOrigins) {
  struct Case {
    const char* path;
    const char* host;    // nullptr: the bridge's own address
    const char* origin;  // nullptr: no Origin header
    int status;
  };
  const Case cases[] = {
      {"/api/status", "127.0.0.1:12345", nullptr, 200},
      {"/api/status", "localhost", nullptr, 200},
      {"/api/status", "localhost:12350", nullptr, 200},
      {"/api/status", "[::1]:12345", nullptr, 200},
      {"/api/status", "::1", nullptr, 200},
      {"/api/status", "127.0.0.2:12345", nullptr, 403},
      {"/api/status", "evil.example:12345", nullptr, 403},
      {"/api/status", "LOCALHOST:12345", nullptr, 403},
      {"/api/status", "[::1]", nullptr, 403},  // no port: the brackets stay part of the host
      {"/api/status", "", nullptr, 403},
      {"/api/status", nullptr, "http://localhost:3000", 200},
      {"/api/status", nullptr, "http://127.0.0.1:12345", 200},
      {"/api/status", nullptr, "http://[::1]:8080", 200},
      {"/api/status", nullptr, "null", 403},
      {"/api/status", nullptr, "http://evil.example", 403},
      {"/api/status", nullptr, "http://127.0.0.1.evil.example", 403},
      {"/api/status", nullptr, "file://", 403},
      {"/api/nope", "evil.example", nullptr, 403},
      {"/", "evil.example", "http://evil.example", 200},  // the page is not guarded
      {"/api", "evil.example", nullptr, 404},             // nor is "/api" without its slash
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " Host=" + (c.host ? c.host : "(own)") +
                 " Origin=" + (c.origin ? c.origin : "(none)"));
    httplib::Headers h;
    if (c.host) h.emplace("Host", c.host);
    if (c.origin) h.emplace("Origin", c.origin);
    Reply r = bridge_.Get(c.path, h);
    EXPECT_EQ(r.status, c.status);
    // Every refusal has the same plain-text body, type and nosniff header.
    if (c.status == 403) {
      EXPECT_EQ(r.body, "forbidden\n");
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    }
  }
}

TEST_F(BridgeWithServiceTest, PageFallbackAndUnknownPaths) {
  // ui.html is read from webDir on every request, as the removal below shows.
  WriteFile(bridge_.webDir() + "/ui.html", "<p>front end</p>");
  Reply page = bridge_.Get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>front end</p>");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");

  // Deleted while running: the very next request gets the built-in page.
  std::filesystem::remove(bridge_.webDir() + "/ui.html");
  page = bridge_.Get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, ui::fallbackPage);
  EXPECT_NE(page.body.find("ui.html не найден рядом с приложением. Переустановите."),
            std::string::npos);
  // The built-in page carries no script.
  EXPECT_EQ(page.body.find("<script"), std::string::npos);

  // Only "/" serves the page; neither /index.html nor a trailing slash after an endpoint is
  // routed.
  for (const char* path : {"/index.html", "/api", "/api/status/", "/api/nope", "/nope"}) {
    SCOPED_TRACE(path);
    Reply r = bridge_.Get(path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(BridgeWithServiceTest, StatusAndSettingsFromTheService) {
  Reply st = bridge_.Get("/api/status");
  // Status is relayed with its keys in wire order and a trailing newline.
  EXPECT_EQ(st.body,
            R"({"state":"disconnected","maskId":"auto","maskName":"Авто","protocol":"auto"})"
            "\n");
  EXPECT_EQ(st.header("Content-Type"), "application/json");

  // A whole settings record goes through; the flag follows it at once.
  ui::closeToTrayFlag = false;
  auto settings = nlohmann::json::parse(bridge_.Get("/api/settings").body);
  settings["closeToTray"] = true;
  settings["locale"] = "en";
  Reply saved = bridge_.Post("/api/settings", settings.dump());
  // The save reply has its keys sorted, err before ok.
  EXPECT_EQ(saved.body, "{\"err\":\"\",\"ok\":true}\n");
  EXPECT_TRUE(ui::closeToTrayFlag);
  EXPECT_EQ(nlohmann::json::parse(bridge_.Get("/api/settings").body), settings);

  // The start-up sync reads it back from the service.
  ui::closeToTrayFlag = false;
  // syncTrayFlag fetches the stored settings through the bridge and sets the flag from them.
  ui::syncTrayFlag(bridge_.bridge());
  EXPECT_TRUE(ui::closeToTrayFlag);
}

TEST_F(BridgeWithServiceTest, UnreadableSettingsBodyIsNeverSaved) {
  auto before = bridge_.Get("/api/settings").body;
  // Set true first: the cut-off body that says false must not change it, so the flag moves only
  // once a whole body parses.
  ui::closeToTrayFlag = true;
  for (const char* body : {"", "not json", "{\"closeToTray\": false,"}) {
    SCOPED_TRACE(body);
    Reply r = bridge_.Post("/api/settings", body);
    EXPECT_EQ(r.status, 200);
    auto reply = nlohmann::json::parse(r.body);
    EXPECT_EQ(reply["ok"], false);
    // An unreadable body still gets status 200, with ok:false and an err under a fixed prefix.
    EXPECT_TRUE(reply["err"].get<std::string>().starts_with("настройки не сохранены: "))
        << r.body;
  }
  EXPECT_TRUE(ui::closeToTrayFlag);
  EXPECT_EQ(bridge_.Get("/api/settings").body, before);
}

TEST_F(BridgeWithServiceTest, LogMasksAndShow) {
  auto log = nlohmann::json::parse(bridge_.Get("/api/log").body);
  ASSERT_TRUE(log.contains("lines"));
  // An empty log may come back as null instead of an empty array.
  EXPECT_TRUE(log["lines"].is_null() || log["lines"].is_array());

  auto masks = nlohmann::json::parse(bridge_.Get("/api/masks").body);
  // Seventeen masks: "auto" first with empty sni and countryCode, and every other mask has an sni.
  ASSERT_EQ(masks.size(), 17u);
  EXPECT_EQ(masks[0].dump(), R"({"countryCode":"","id":"auto","name":"Авто","sni":""})");
  for (std::size_t i = 1; i < masks.size(); ++i) EXPECT_FALSE(masks[i]["sni"].get<std::string>().empty());

  int shown = 0;
  // Replaced before the request so the count sees only this call; /api/show answers 200 with an
  // empty body.
  bridge_.bridge().OnShow = [&] { ++shown; };
  Reply r = bridge_.Get("/api/show");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(shown, 1);
}

TEST_F(BridgeWithServiceTest, OpenPassesOnlyWebLinks) {
  std::vector<std::string> opened;
  std::mutex mu;
  bridge_.bridge().openExternal = [&](const std::string& u) {
    std::lock_guard lock(mu);
    opened.push_back(u);
  };
  // Only http and https links are opened, with the scheme matched in any case and the URL decoded.
  // A repeated u uses its first value. Other schemes, a bare host or no u are dropped silently
  // with the same 200 and empty body.
  const char* queries[] = {
      "?u=https%3A%2F%2Fraviknet.com%2Fhelp%3Fa%3D1",
      "?u=HTTPS%3A%2F%2Fexample.com%2F",
      "?u=http%3A%2F%2Flocalhost%3A8080%2Fx&u=https%3A%2F%2Fsecond.example",
      "?u=file%3A%2F%2F%2Fetc%2Fpasswd",
      "?u=javascript%3Aalert(1)",
      "?u=example.com",
      "",
  };
  for (const char* q : queries) {
    Reply r = bridge_.Get(std::string("/api/open") + q);
    EXPECT_EQ(r.status, 200) << q;
    EXPECT_EQ(r.body, "") << q;
  }
  // The upper-case HTTPS arrives lower-cased.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://raviknet.com/help?a=1",
                                              "https://example.com/",
                                              "http://localhost:8080/x"}));
}

// ---- every endpoint with the service stopped ----

TEST(BridgeServiceStoppedTest, EveryEndpointGivesItsFixedReply) {
  TempDir dir;
  ::setenv("RAVIK_PIPE", (dir.path() + "/absent").c_str(), 1);
  RunningBridge b;
  ASSERT_EQ(b.startError(), "");
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string body;
  };
  const std::string unavailable = "{\"err\":\"service unavailable\",\"ok\":false}\n";
  // Each endpoint has its own fallback. Settings GET, subscription and link-code POST answer 502.
  // A link-code GET is 405 with a bare newline. Servers gives a built-in list, and the rest give
  // empty or unavailable records.
  const Case cases[] = {
      {"GET", "/api/status", 200, "{\"state\":\"unavailable\"}\n"},
      {"POST", "/api/connect", 200, unavailable},
      {"GET", "/api/disconnect", 200, unavailable},
      {"POST", "/api/switch", 200, unavailable},
      {"GET", "/api/settings", 502, "service unavailable\n"},
      {"POST", "/api/settings", 200, unavailable},
      {"GET", "/api/domain-tunnel", 200, "{\"custom\":[],\"groups\":[]}\n"},
      {"POST", "/api/domain-tunnel", 200, "{\"ok\":false}\n"},
      {"GET", "/api/stats", 200, R"({"sessions":[],"monthUpBytes":0,"monthDownBytes":0})"},
      {"GET", "/api/log", 200, "{\"lines\":[]}\n"},
      {"GET", "/api/subscription", 502,
       "{\"_offline\":true,\"expiresAt\":null,\"isActive\":false,\"tier\":\"free\","
       "\"trialEndsAt\":null}\n"},
      {"POST", "/api/link-code", 502, "{\"error\":\"service unavailable\"}\n"},
      {"GET", "/api/link-code", 405, "\n"},
      {"GET", "/api/servers", 200,
       "[{\"city\":\"Amsterdam\",\"country\":\"Нидерланды\",\"countryCode\":\"NL\",\"host\":\"\","
       "\"id\":\"nl-1\",\"isRecommended\":true}]\n"},
      {"GET", "/api/traffic", 200,
       "{\"connected\":false,\"downlinkBps\":0,\"downlinkTotal\":0,\"uplinkBps\":0,"
       "\"uplinkTotal\":0}\n"},
  };
  ui::closeToTrayFlag = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // The settings POST asks for closeToTray true; other POSTs send an empty object.
    std::string body = std::string(c.path) == "/api/settings" ? R"({"closeToTray":true})" : "{}";
    Reply r = b.Do(c.method, c.path, {}, c.method == std::string("POST") ? body : "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // The stats fallback is the only reply here without a trailing newline; its 51 bytes are checked
  // on their own.
  EXPECT_EQ(std::string(R"({"sessions":[],"monthUpBytes":0,"monthDownBytes":0})").size(), 51u);
  // The refused save still set the flag: the close button now hides to the tray.
  EXPECT_TRUE(ui::closeToTrayFlag);
}

// ---- with a service stand-in the test can inspect ----

class BridgeWithStandInTest : public ::testing::Test {
 protected:
  ServiceStandIn service_;
  RunningBridge bridge_;
};

TEST_F(BridgeWithStandInTest, BodiesDecodeIntoTheirArguments) {
  // Keys match regardless of case (MODE becomes mode). Text after the first value is ignored, and
  // a wrongly typed field (adBlocker "yes") becomes false while the other fields keep their
  // values.
  bridge_.Post("/api/connect", R"({"MODE":"hq","maskId":"sber","adBlocker":"yes","killSwitch":true} trailing)");
  // An unreadable body still sends CONNECT, with every argument empty or false.
  bridge_.Post("/api/connect", "garbage");
  bridge_.Post("/api/switch", R"({"serverHost":"nl2.example"})");
  EXPECT_EQ(service_.handler().calls(),
            (std::vector<std::string>{
                R"(CONNECT {"mode":"hq","maskId":"sber","serverHost":"","adBlocker":false,"killSwitch":true})",
                R"(CONNECT {"mode":"","maskId":"","serverHost":"","adBlocker":false,"killSwitch":false})",
                R"(SWITCH {"serverHost":"nl2.example"})"}));
}

TEST_F(BridgeWithStandInTest, TrayFlagRules) {
  struct Case {
    const char* body;
    bool before;
    bool after;
  };
  // The key matches regardless of case. A null value, a missing key or a non-boolean leaves the
  // flag as it was, and every save still replies ok.
  const Case posts[] = {
      {R"({"closeToTray":true})", false, true},
      {R"({"CloseToTray":false})", true, false},
      {R"({"closeToTray":null})", true, true},
      {R"({"locale":"ru"})", true, true},
      {R"({"closeToTray":"yes"})", false, false},
  };
  for (const auto& c : posts) {
    SCOPED_TRACE(c.body);
    ui::closeToTrayFlag = c.before;
    EXPECT_EQ(bridge_.Post("/api/settings", c.body).body, "{\"err\":\"\",\"ok\":true}\n");
    EXPECT_EQ(ui::closeToTrayFlag, c.after);
  }
  // The settings go to the service as they came.
  EXPECT_EQ(service_.handler().calls().front(), R"(SET_SETTINGS {"closeToTray":true})");

  // At start-up a record without the key turns the flag off.
  ui::closeToTrayFlag = true;
  // Unlike a POST, where a missing key leaves the flag alone, the start-up sync turns it off.
  ui::syncTrayFlag(bridge_.bridge());
  EXPECT_FALSE(ui::closeToTrayFlag);
}

TEST_F(BridgeWithStandInTest, DomainTunnelReadsAtMostOneMebibyte) {
  std::string selection = R"({"enabled":true,"custom":["example.org"]})";
  // One value, then padding that runs past the limit: only the value reaches the service.
  Reply padded = bridge_.Post("/api/domain-tunnel", selection + std::string(1'200'000, ' '));
  EXPECT_EQ(padded.body, service_.handler().domainView);
  // A value cut by the limit is not JSON and never reaches the service.
  std::string big = R"({"enabled":true,"custom":[")" + std::string(1'100'000, 'a') + "\"]}";
  Reply cut = bridge_.Post("/api/domain-tunnel", big);
  EXPECT_EQ(cut.body, "{\"ok\":false}\n");
  // Exactly one SET_DOMAIN_TUNNEL call is made, carrying the selection verbatim without the
  // padding.
  auto calls = service_.handler().calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.starts_with("SET_DOMAIN_TUNNEL"); }),
            1);
  EXPECT_EQ(calls.front(), "SET_DOMAIN_TUNNEL " + selection);
}

TEST_F(BridgeWithStandInTest, StatusHidesTheEngineSecret) {
  service_.handler().status = {.state = "connected", .ip = "203.0.113.10", .clashSecret = "s3cret"};
  Reply r = bridge_.Get("/api/status");
  // Only state and ip appear: the secret is dropped and the empty fields are left out.
  EXPECT_EQ(r.body, "{\"state\":\"connected\",\"ip\":\"203.0.113.10\"}\n");
  EXPECT_EQ(r.body.find("s3cret"), std::string::npos);
}

TEST_F(BridgeWithStandInTest, BackendRepliesAndFallbacks) {
  struct Case {
    const char* name;
    base::Result<ipc::BackendReply> backend;
    const char* method;
    const char* path;
    int status;
    std::string body;
  };
  const std::string offline =
      "{\"_offline\":true,\"expiresAt\":null,\"isActive\":false,\"tier\":\"free\",\"trialEndsAt\":null}\n";
  const std::string builtIn =
      "[{\"city\":\"Amsterdam\",\"country\":\"Нидерланды\",\"countryCode\":\"NL\",\"host\":\"\","
      "\"id\":\"nl-1\",\"isRecommended\":true}]\n";
  // Subscription relays only a 2xx; a non-2xx status or an error gives 502 with the offline
  // record. Link-code relays any status as 200. Servers relays a 200 with a body and otherwise
  // serves the built-in list with 200.
  const Case cases[] = {
      {"subscription relayed", ipc::BackendReply{200, R"({"tier":"pro"})"}, "GET",
       "/api/subscription", 200, R"({"tier":"pro"})"},
      {"subscription 401", ipc::BackendReply{401, R"({"error":"unauthorized"})"}, "GET",
       "/api/subscription", 502, offline},
      {"subscription refused", base::Fail("backend: путь не разрешён"), "GET",
       "/api/subscription", 502, offline},
      {"link code 429 relayed", ipc::BackendReply{429, R"({"error":"too many"})"}, "POST",
       "/api/link-code", 200, R"({"error":"too many"})"},
      {"servers relayed", ipc::BackendReply{200, R"([{"id":"de-1"}])"}, "GET", "/api/servers", 200,
       R"([{"id":"de-1"}])"},
      {"servers empty body", ipc::BackendReply{200, ""}, "GET", "/api/servers", 200, builtIn},
      {"servers 500", ipc::BackendReply{500, R"({"error":"x"})"}, "GET", "/api/servers", 200,
       builtIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.handler().backendReply = c.backend;
    Reply r = bridge_.Do(c.method, c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  // A GET on the link-code endpoint gets 405 and never reaches the service.
  auto calls = service_.handler().calls().size();
  EXPECT_EQ(bridge_.Get("/api/link-code").status, 405);
  EXPECT_EQ(service_.handler().calls().size(), calls);
  // Each case made exactly one call, so index 3 is the link-code case, sent as a BACKEND POST to
  // the generate-code path.
  EXPECT_EQ(service_.handler().calls()[3], "BACKEND POST /api/v1/link/generate-code");
}

// ---- listener ----

TEST(BridgeListenerTest, TakesTheFirstFreePortAndNamesTheLastError) {
  // Two neighbouring ports of our own, the first held by another listener.
  testsupport::HttpStandIn holder;
  std::string url = holder.Start();
  int held = std::stoi(url.substr(url.rfind(':') + 1));
  TempDir dir;
  ::setenv("RAVIK_PIPE", (dir.path() + "/absent").c_str(), 1);
  {
    // The next port may be taken by something else, so its result is checked only when the bridge
    // started. The block closes this listener before the next bridge is tried.
    RunningBridge b(ui::BridgeOptions{.firstPort = held, .lastPort = held + 1});
    if (b.startError().empty()) {
      EXPECT_EQ(b.port(), held + 1);
      EXPECT_EQ(b.base(), "http://127.0.0.1:" + std::to_string(held + 1) + "/");
    }
  }
  RunningBridge none(ui::BridgeOptions{.firstPort = held, .lastPort = held});
  // When no port in the range binds, the error names the last attempt's address and system error.
  EXPECT_EQ(none.startError(), "не найден свободный порт для UI: listen tcp 127.0.0.1:" +
                                   std::to_string(held) + ": bind: Address already in use");
}

// ---- assets ----

TEST_F(BridgeWithServiceTest, AssetsAreServedLikeAStaticFileServer) {
  std::string assets = bridge_.webDir() + "/assets";
  std::filesystem::create_directories(assets + "/img");
  std::filesystem::create_directories(assets + "/docs");
  WriteFile(assets + "/app.js", "console.log(1);");
  WriteFile(assets + "/img/logo.svg", "<svg/>");
  WriteFile(assets + "/docs/index.html", "<h1>docs</h1>");
  WriteFile(assets + "/blob", std::string("\x01\x02\x03", 3));
  WriteFile(assets + "/img/<b>&.txt", "x");
  WriteFile(bridge_.webDir() + "/secret.txt", "outside");
  // A link from assets to a file outside it answers 404.
  std::filesystem::create_symlink(bridge_.webDir() + "/secret.txt", assets + "/leak.txt");

  struct Case {
    const char* path;
    int status;
    const char* type;  // nullptr: not checked
    const char* body;  // nullptr: not checked
  };
  // Types follow the extension. A folder with index.html is served at its trailing-slash path, and
  // without the slash it gets a 301 to the relative "docs/". Plain and percent-encoded "..", and a
  // file path with a trailing slash, answer 404.
  const Case cases[] = {
      {"/assets/app.js", 200, "text/javascript; charset=utf-8", "console.log(1);"},
      {"/assets/img/logo.svg", 200, "image/svg+xml", "<svg/>"},
      {"/assets/blob", 200, "application/octet-stream", nullptr},
      {"/assets/docs/", 200, "text/html; charset=utf-8", "<h1>docs</h1>"},
      {"/assets/docs", 301, nullptr, nullptr},
      {"/assets/missing.js", 404, nullptr, "404 page not found\n"},
      {"/assets/../secret.txt", 404, nullptr, "404 page not found\n"},
      {"/assets/%2e%2e/secret.txt", 404, nullptr, "404 page not found\n"},
      {"/assets/leak.txt", 404, nullptr, "404 page not found\n"},
      {"/assets/app.js/", 404, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Reply r = bridge_.Get(c.path);
    EXPECT_EQ(r.status, c.status);
    if (c.type) {
      EXPECT_EQ(r.header("Content-Type"), c.type);
    }
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
    }
  }
  EXPECT_EQ(bridge_.Get("/assets/docs").header("Location"), "docs/");

  // A folder without index.html lists its entries, names escaped.
  Reply listing = bridge_.Get("/assets/img/");
  EXPECT_EQ(listing.status, 200);
  // The href is percent-encoded and the link text HTML-escaped, so no raw tag appears.
  EXPECT_NE(listing.body.find(R"(<a href="%3Cb%3E%26.txt">&lt;b&gt;&amp;.txt</a>)"),
            std::string::npos)
      << listing.body;
  EXPECT_EQ(listing.body.find("<b>"), std::string::npos);

  // Ranges and conditions.
  Reply part = bridge_.Get("/assets/app.js", {{"Range", "bytes=0-6"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "console");
  std::string modified = bridge_.Get("/assets/app.js").header("Last-Modified");
  ASSERT_FALSE(modified.empty());
  // A matching If-Modified-Since gives 304 with no body, an older one gives the full file, and an
  // older If-Unmodified-Since gives 412.
  Reply unchanged = bridge_.Get("/assets/app.js", {{"If-Modified-Since", modified}});
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.body, "");
  Reply stale = bridge_.Get("/assets/app.js", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}});
  EXPECT_EQ(stale.status, 200);
  Reply precondition =
      bridge_.Get("/assets/app.js", {{"If-Unmodified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}});
  EXPECT_EQ(precondition.status, 412);
}

TEST(BridgeAssetsTest, NoWebFolderLeavesAssetsToThePage) {
  TempDir dir;
  ::setenv("RAVIK_PIPE", (dir.path() + "/absent").c_str(), 1);
  // With no web folder, assets always answer 404 and "/" serves the built-in page.
  ui::Bridge b;  // webDir empty: where the program lives is unknown
  auto url = ui::startBridge(b);
  ASSERT_TRUE(url) << url.error().text();
  // The port is read after the last colon of the returned URL.
  int port = std::stoi(url->substr(url->rfind(':') + 1));
  httplib::Client client("127.0.0.1", port);
  auto r = client.Get("/assets/app.js");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, ui::fallbackPage);
}

}  // namespace
