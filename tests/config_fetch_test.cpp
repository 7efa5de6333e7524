// Fetching and caching the engine document, in this process, against the real dev
// backend over TLS.

#include <gtest/gtest.h>

#include "internal/core/auth.hpp"
#include "internal/core/config_fetch.hpp"
#include "internal/core/domain_tunnel.hpp"
#include "internal/secrets/secrets.hpp"
#include "tests/support/dev_backend_process.hpp"
#include "tests/support/private_machine.hpp"

namespace {

using nlohmann::json;
using testsupport::DevBackendProcess;

// Each test starts from a private data directory with no stored device, token, config or tunnel
// files. The auth and settings caches are reset, and the API settings point at a freshly started
// dev backend, so every fetch goes to that backend over TLS.
class ConfigFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::PrivateDataDir();
    // The result of each removal is discarded because a test may start with some of these files
    // absent.
    for (const char* f : {"device_id", "tokens.json", "auth_device", "config.json", "config.version",
                          "domain_tunnel.json"}) {
      (void)secrets::Remove(f);
    }
    // The caches are reset after the files are gone, so no token or setting held in memory from an
    // earlier test outlives its file.
    core::ResetAuthCachesForTesting();
    core::ResetSettingsForTesting();
    // An empty base means the backend process did not come up. Its output is printed to show why,
    // and ASSERT ends SetUp before Trust runs.
    ASSERT_FALSE(backend_.base().empty()) << backend_.Output();
    Trust(backend_);
  }
  // Builds the API settings from the backend's base address, its "leaf" pin and its CA file. Tests
  // call it again to switch from one backend process to another.
  static void Trust(const DevBackendProcess& b) {
    core::SetApiSettingsForTesting(core::apiSettingsFrom(b.base(), {b.pin("leaf")}, b.caFile()));
  }
  static std::string Stored(const char* name) { return secrets::ReadFile(name).value_or("<none>"); }

  DevBackendProcess backend_;
};

TEST_F(ConfigFetchTest, BuildsCachesAndAppliesTheChosenServer) {
  auto first = core::FetchVPNConfig();
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(core::configIsCurrent(first->document));
  // This is the key under default settings. The offline test shows its "ab" part flipping to
  // abtrue once AdBlocker is saved.
  EXPECT_EQ(first->key, "sb14tun1-auto-auto--abfalse-d00000000-mixed-natfalse");
  EXPECT_EQ(Stored("config.json"), first->document);
  EXPECT_EQ(Stored("config.version"), first->key);
  auto doc = json::parse(first->document);
  EXPECT_TRUE(doc["route"].contains("rule_set")) << "the country rule set was written out";

  core::Settings s = core::DefaultSettings();
  s.SelectedServerHost = "198.51.100.7";
  s.SelectedProtocol = "hq";
  ASSERT_TRUE(core::SaveSettings(s));
  // Saving a domain tunnel changes the key's "d" part, so the second key is checked only by a
  // prefix up to "-d" and by its suffix.
  ASSERT_TRUE(core::SaveDomainTunnel({"gov_ru"}, {"example.com"}));
  auto second = core::FetchVPNConfig();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->key.starts_with("sb14tun1-hq-auto-198.51.100.7-abfalse-d"));
  EXPECT_NE(second->key.find("-mixed-natfalse"), std::string::npos);
  // Maps outbound type to server. Outbounds without a "server" field are skipped, and a later
  // outbound of the same type would overwrite an earlier one.
  std::map<std::string, std::string> servers;
  json built = json::parse(second->document);
  for (const auto& o : built["outbounds"]) {
    if (o.contains("server")) servers[o["type"].get<std::string>()] = o["server"].get<std::string>();
  }
  EXPECT_EQ(servers["vless"], "198.51.100.7");
  EXPECT_EQ(servers["hysteria2"], "198.51.100.7");
  ASSERT_TRUE(servers.contains("anytls"));
  EXPECT_NE(servers["anytls"], "198.51.100.7") << "AnyTLS keeps the backend's server";
}

// A 5xx from the config path falls back to the cached document, but the key is recomputed from the
// current settings, giving abtrue after AdBlocker is enabled. A 426 returns errUpgradeRequired
// instead of the cache and leaves the cached file on disk.
TEST_F(ConfigFetchTest, OfflineUsesTheCacheWithAFreshKeyButNeverAfter426) {
  auto cached = core::FetchVPNConfig();
  ASSERT_TRUE(cached);
  core::Settings s = core::DefaultSettings();
  s.AdBlocker = true;
  ASSERT_TRUE(core::SaveSettings(s));

  backend_.SetMode("5xx", "/api/v1/config");
  auto offline = core::FetchVPNConfig();
  ASSERT_TRUE(offline) << offline.error().text();
  EXPECT_EQ(offline->document, cached->document);
  EXPECT_EQ(offline->key, "sb14tun1-auto-auto--abtrue-d00000000-mixed-natfalse");

  backend_.SetMode("426", "/api/v1/config");
  auto upgrade = core::FetchVPNConfig();
  ASSERT_FALSE(upgrade);
  EXPECT_TRUE(upgrade.error().Is(core::errUpgradeRequired));
  EXPECT_EQ(Stored("config.json"), cached->document) << "the cache stays for later";
}

// Each case stores a cache that must be refused: a version from another schema, a version that is
// too short, or a document failing configIsCurrent. While the backend fails, the fetch must return
// the transport error and delete both files rather than serve them.
TEST_F(ConfigFetchTest, StaleCacheIsPurgedBeforeTheFetch) {
  struct Case {
    const char* name;
    std::string version;
    std::string document;
  };
  const Case cases[] = {
      {"another schema", "sb13tun9-auto-auto--abfalse-d00000000-mixed-natfalse", "current"},
      {"short version", "sb14", "current"},
      {"document failing the test", "sb14tun1-x", R"({"dns": {}, "type": "tun"})"},
  };
  // A real document is fetched first, so the "current" cases pair a valid document with a bad
  // version and test the version check alone.
  auto good = core::FetchVPNConfig();
  ASSERT_TRUE(good);
  backend_.SetMode("5xx", "/api/v1/config");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(secrets::WriteFile("config.version", c.version, 0644));
    // "current" is a marker that is replaced by the document from the good fetch.
    ASSERT_TRUE(secrets::WriteFile("config.json", c.document == "current" ? good->document : c.document, 0644));
    auto r = core::FetchVPNConfig();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "/api/v1/config 503") << "the transport's own error, no cache";
    EXPECT_EQ(Stored("config.json"), "<none>");
    EXPECT_EQ(Stored("config.version"), "<none>");
  }
}

// A backend started with an empty --vpn-server makes the fetch fail with "empty config" and store
// nothing. Then, with credentials removed and device registration failing, fetchRealityParams
// returns an error prefixed "auth: " that keeps its cause.
TEST_F(ConfigFetchTest, EmptyServerAndFailedAuthentication) {
  DevBackendProcess no_server({"--vpn-server", ""});
  ASSERT_FALSE(no_server.base().empty()) << no_server.Output();
  Trust(no_server);
  auto empty = core::FetchVPNConfig();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "empty config");
  EXPECT_EQ(Stored("config.json"), "<none>");

  Trust(backend_);
  // Removing the credentials and resetting the caches forces a new registration, which is the
  // request put into 5xx mode.
  for (const char* f : {"device_id", "tokens.json", "auth_device"}) (void)secrets::Remove(f);
  core::ResetAuthCachesForTesting();
  backend_.SetMode("5xx", "/api/auth/register-device");
  auto auth = core::fetchRealityParams();
  ASSERT_FALSE(auth);
  EXPECT_TRUE(auth.error().text().starts_with("auth: ")) << auth.error().text();
  ASSERT_NE(auth.error().cause(), nullptr) << "the cause stays recognisable";
}

}  // namespace
