// The backend client, device authentication and proxy of the service's core, in this
// process, against the real dev backend over TLS.

#include <gtest/gtest.h>

#include <thread>

#include "internal/core/auth.hpp"
#include "internal/core/backend_proxy.hpp"
#include "internal/secrets/secrets.hpp"
#include "tests/support/dev_backend_process.hpp"
#include "tests/support/private_machine.hpp"

namespace {

using nlohmann::json;
using testsupport::DevBackendProcess;

// The target for decoding the config reply. JsonFields pairs each JSON key with its member.
struct VpnParams {
  std::string server;
  std::int64_t port = 0;
  static constexpr std::string_view kJsonName = "VpnParams";
  static constexpr auto JsonFields() {
    return std::tuple{::json::Field("server", &VpnParams::server),
                      ::json::Field("port", &VpnParams::port)};
  }
};

using Calls = std::vector<std::string>;

// Each test starts with no stored identity or tokens, and trusts `backend` by its leaf.
class BackendClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::PrivateDataDir();
    // The three stored secrets and the auth caches are cleared, so every test starts unregistered.
    for (const char* f : {"device_id", "tokens.json", "auth_device"}) (void)secrets::Remove(f);
    core::ResetAuthCachesForTesting();
    // An empty base means the backend did not start; its output explains why.
    ASSERT_FALSE(backend_.base().empty()) << backend_.Output();
    Trust({backend_.pin("leaf")});
  }

  void Trust(std::vector<std::string> pins, std::string caFile = "use the backend's",
             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // The default caFile is a marker replaced by the backend's own CA file.
    if (caFile == "use the backend's") caFile = backend_.caFile();
    auto s = core::apiSettingsFrom(backend_.base(), std::move(pins), std::move(caFile));
    s.timeout = timeout;
    core::SetApiSettingsForTesting(std::move(s));
  }

  // Stores a state as an earlier run of the service would have left it.
  std::string StoreAuthState(const std::string& access, const std::string& refresh) {
    // An auth_device file holding the device id is what a registration leaves behind, as the first
    // test checks.
    std::string id = *core::getDeviceID();
    EXPECT_TRUE(secrets::WriteFile("auth_device", id, 0600));
    core::saveTokens(access, refresh);
    return id;
  }

  static bool Stored(const char* name) { return secrets::ReadFile(name).has_value(); }

  DevBackendProcess backend_;
};

TEST_F(BackendClientTest, FirstCallRegistersThenSendsTheAuthorisedCall) {
  auto reply = core::Backend("GET", "/api/v1/servers", std::nullopt);
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(json::parse(reply->body)[0]["id"], "nl-1");

  json got = backend_.Requests();
  // With no tokens stored, the call costs exactly two requests: the registration, then the call
  // itself.
  ASSERT_EQ(got.size(), 2u) << got.dump();
  std::string id = *core::getDeviceID();
  EXPECT_EQ(got[0]["target"], "/api/auth/register-device");
  EXPECT_EQ(got[0]["body"], json({{"device_id", id}}).dump());
  EXPECT_EQ(got[0]["headers"]["content-type"], json::array({"application/json"}));
  for (const char* h : {"authorization", "x-app-platform", "x-app-version"}) {
    // The registration carries only the device id, with no token and no app headers.
    EXPECT_FALSE(got[0]["headers"].contains(h)) << h << " sent with the registration";
  }
  auto issued = backend_.Issued();
  ASSERT_EQ(issued.size(), 2u);
  EXPECT_EQ(got[1]["target"], "/api/v1/servers");
  // Issued lists the access token first and the refresh token second; the call carries the access
  // token.
  EXPECT_EQ(got[1]["headers"]["authorization"], json::array({"Bearer " + issued[0]}));
  EXPECT_EQ(got[1]["headers"]["x-app-platform"], json::array({"linux"}));
  EXPECT_EQ(got[1]["headers"]["x-app-version"], json::array({"6.0"}));
  EXPECT_FALSE(got[1]["headers"].contains("content-type")) << "no body, no content type";

  EXPECT_EQ(*secrets::ReadFile("auth_device"), id);
  EXPECT_EQ(*secrets::ReadFile("tokens.json"),
            json({{"access", issued[0]}, {"refresh", issued[1]}}).dump());
  std::string onDisk = testsupport::ReadWholeFile(secrets::Path("tokens.json"));
  // Read through secrets, the file equals the token JSON; the raw bytes on disk do not contain the
  // access token.
  EXPECT_EQ(onDisk.find(issued[0]), std::string::npos) << "tokens are stored sealed";

  // With usable tokens the next call goes straight out.
  backend_.Reset();
  ASSERT_TRUE(core::Backend("GET", "/api/v1/subscription", std::nullopt));
  // Reset empties the log, so a single entry shows that no registration or refresh was made.
  EXPECT_EQ(backend_.Calls(), Calls{"GET /api/v1/subscription"});
}

TEST_F(BackendClientTest, ExpiredAccessTokenRefreshesOnceAndAFailingRefreshRegisters) {
  std::string id = *core::getDeviceID();
  std::string refresh = backend_.Mint(id, "refresh", 3600);
  // The stored access token is minted already expired, and the refresh token is still valid.
  StoreAuthState(backend_.Mint(id, "access", -60), refresh);
  VpnParams params;
  auto got = core::apiGetJSON("/api/v1/config", params);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(params.server, "127.0.0.1");
  EXPECT_EQ(params.port, 443);
  EXPECT_EQ(backend_.Calls(),
            (Calls{"POST /api/v1/auth/refresh", "GET /api/v1/config"}));
  // The refresh request sends the stored refresh token in its body.
  EXPECT_EQ(backend_.Requests()[0]["body"], json({{"refresh_token", refresh}}).dump());

  // A refresh token the client cannot fault (unexpired) but the backend refuses.
  backend_.Reset();
  std::string forged = backend_.Mint(id, "refresh", 3600);
  // A character inside the signature: the last one may carry only padding bits.
  char& c = forged[forged.size() - 5];
  // Swapping between A and B always changes the character.
  c = c == 'A' ? 'B' : 'A';
  StoreAuthState(backend_.Mint(id, "access", -60), forged);
  ASSERT_TRUE(core::apiGetJSON("/api/v1/config", params));
  // A refused refresh falls back to a new registration before the call is made.
  EXPECT_EQ(backend_.Calls(), (Calls{"POST /api/v1/auth/refresh",
                                                        "POST /api/auth/register-device",
                                                        "GET /api/v1/config"}));
}

TEST_F(BackendClientTest, UnauthorisedAnswerRenewsAndRepeatsOnceOnly) {
  std::string id = *core::getDeviceID();
  // No refresh token is stored, so the renewal after the 401 is a registration.
  StoreAuthState(backend_.Mint(id, "access", 3600), "");
  backend_.SetMode("401-once", "/api/v1/link/generate-code");
  auto reply = core::Backend("POST", "/api/v1/link/generate-code", std::nullopt);
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(backend_.Calls(), (Calls{"POST /api/v1/link/generate-code",
                                                        "POST /api/auth/register-device",
                                                        "POST /api/v1/link/generate-code"}));
  json got = backend_.Requests();
  // A POST without a body still sends a content length of 0.
  EXPECT_EQ(got[2]["headers"]["content-length"], json::array({"0"}));
  EXPECT_NE(got[0]["headers"]["authorization"], got[2]["headers"]["authorization"])
      << "the repeat carries the new token";

  // Now a refresh token is stored: the renewal is a refresh, and a second 401 is the answer.
  backend_.Reset();
  backend_.SetMode("401-always", "/api/v1/servers");
  reply = core::Backend("GET", "/api/v1/servers", std::nullopt);
  ASSERT_TRUE(reply) << reply.error().text();
  // The second 401 comes back as the reply rather than as an error, after exactly one repeat.
  EXPECT_EQ(reply->status, 401);
  EXPECT_EQ(json::parse(reply->body), json({{"error", "unauthorized"}}));
  EXPECT_EQ(backend_.Calls(), (Calls{"GET /api/v1/servers",
                                                        "POST /api/v1/auth/refresh",
                                                        "GET /api/v1/servers"}));
}

TEST_F(BackendClientTest, StatusesOfJsonCallsAndOfProxiedCalls) {
  VpnParams any;
  backend_.SetMode("426");
  auto upgrade = core::apiGetJSON("/api/v1/config", any);
  ASSERT_FALSE(upgrade);
  EXPECT_TRUE(upgrade.error().Is(core::errUpgradeRequired));
  // The error stays recognisable after wrapping, but a new error with the same text is not the
  // same error.
  EXPECT_TRUE(base::Error::Wrap("config: ", upgrade.error()).Is(core::errUpgradeRequired));
  EXPECT_FALSE(base::Error("upgrade_required").Is(core::errUpgradeRequired));

  backend_.SetMode("5xx");
  auto unavailable = core::apiGetJSON("/api/v1/config", any);
  ASSERT_FALSE(unavailable);
  // A failed JSON call reports the path and the status.
  EXPECT_EQ(unavailable.error().text(), "/api/v1/config 503");
  EXPECT_FALSE(unavailable.error().Is(core::errUpgradeRequired));
  auto proxied = core::Backend("GET", "/api/v1/config", std::nullopt);
  ASSERT_TRUE(proxied) << "every status is a result of the proxy";
  EXPECT_EQ(proxied->status, 503);

  backend_.SetMode("non-json");
  EXPECT_FALSE(core::apiGetJSON("/api/v1/config", any));

  backend_.SetMode("normal");
  // The query string reaches the backend unchanged.
  auto missing = core::Backend("GET", "/api/v1/no/such?x=1", std::nullopt);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"not found"})");
  EXPECT_EQ(backend_.Calls().back(), "GET /api/v1/no/such?x=1");
}

TEST_F(BackendClientTest, FailedTokenCallsStoreNothing) {
  struct Case {
    const char* mode;
    const char* path;
    const char* error;
  };
  // In every case the registration fails, so the servers call is never sent.
  const Case cases[] = {
      {"5xx", "/api/auth/register-device", "register 503"},
      {"401-always", "/api/auth/register-device", "register 401"},
      {"non-json", "/api/auth/register-device", "register: undecodable token answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    backend_.SetMode(c.mode, c.path);
    auto reply = core::Backend("GET", "/api/v1/servers", std::nullopt);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text(), c.error);
    EXPECT_FALSE(Stored("tokens.json"));
    EXPECT_FALSE(Stored("auth_device"));
    EXPECT_EQ(core::loadTokens().Access, "");
  }
  // Three calls in all: one registration per case.
  EXPECT_EQ(backend_.Calls().size(), 3u) << "nothing but the registrations was sent";

  backend_.SetMode("5xx", "/api/v1/auth/refresh");
  // A failed refresh stores nothing either.
  auto refresh = core::refreshTokens(backend_.Mint("win-x", "refresh", 3600));
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error().text(), "refresh 503");
  EXPECT_FALSE(Stored("tokens.json"));
}

TEST_F(BackendClientTest, PinOnAnyLevelOfTheVerifiedChainIsEnough) {
  DevBackendProcess extra({"--extra-cert"});  // also sends an unrelated certificate
  ASSERT_FALSE(extra.base().empty()) << extra.Output();
  struct Case {
    std::string name;
    std::vector<std::string> pins;
    std::string caFile;
    std::string error;  // how the error goes on after the failing call; "" for success
  };
  // Both a key from another chain and a certificate outside the chain fail with this text.
  const std::string mismatch = "SPKI pin mismatch (127.0.0.1)";
  const Case cases[] = {
      {"leaf", {extra.pin("leaf")}, extra.caFile(), ""},
      {"intermediate", {"AAAA", extra.pin("intermediate")}, extra.caFile(), ""},
      {"root", {extra.pin("root")}, extra.caFile(), ""},
      {"another key", {backend_.pin("leaf"), backend_.pin("root")}, extra.caFile(), mismatch},
      // A certificate the peer sent but that is no part of the chain proves nothing.
      {"decoy outside the chain", {extra.pin("decoy")}, extra.caFile(), mismatch},
      // Pins come after standard verification, never in its place.
      {"untrusted root", {extra.pin("leaf")}, "", "SSL certificate problem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts unregistered, so the registration is the first request and the one that
    // fails.
    for (const char* f : {"device_id", "tokens.json", "auth_device"}) (void)secrets::Remove(f);
    core::ResetAuthCachesForTesting();
    core::SetApiSettingsForTesting(core::apiSettingsFrom(extra.base(), c.pins, c.caFile));
    auto reply = core::Backend("GET", "/api/v1/servers", std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(reply) << reply.error().text();
      EXPECT_EQ(reply->status, 200);
    } else {
      ASSERT_FALSE(reply);
      // The registration goes first, so it is the call that fails.
      EXPECT_TRUE(reply.error().text().starts_with("POST /api/auth/register-device: " + c.error))
          << reply.error().text();
      EXPECT_FALSE(Stored("tokens.json"));
    }
  }
}

TEST_F(BackendClientTest, SlowAnswerEndsInATimeOutError) {
  ASSERT_TRUE(core::ensureAuth());  // registration under the normal time limit
  // After registering under the 20 s limit, the client's timeout drops to 500 ms for the slow
  // call.
  Trust({backend_.pin("root")}, backend_.caFile(), std::chrono::milliseconds(500));
  backend_.SetMode("slow", "/api/v1/servers", 5);
  auto reply = core::Backend("GET", "/api/v1/servers", std::nullopt);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().text().starts_with("GET /api/v1/servers: Operation timed out"))
      << reply.error().text();
}

TEST_F(BackendClientTest, ConcurrentCallsShareTheTokens) {
  ASSERT_TRUE(core::ensureAuth());
  std::vector<std::jthread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        auto reply = core::Backend("GET", "/api/v1/subscription", std::nullopt);
        if (reply && reply->status == 200) ++ok;
      }
    });
  }
  // Clearing the vector joins every jthread before the count is read.
  threads.clear();
  EXPECT_EQ(ok.load(), 12);
  // Twelve calls over 4 threads reuse the tokens from ensureAuth, so Issued still holds only the
  // first pair.
  EXPECT_EQ(backend_.Issued().size(), 2u) << "usable tokens are never renewed";
}

}  // namespace
