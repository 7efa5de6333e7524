/*
 * Tests the configuration builder against checked-in golden documents and targeted structural
 * checks, and also tests the mask lookups and the configuration-key helpers. The fixture installs
 * FixedRandom as the process's random source in SetUp and removes it in TearDown, so secrets and
 * short-id picks repeat exactly. Because the secret consumes bytes, each build first resets the
 * byte counter. FullParams supplies two masks, Hysteria2 and AnyTLS, and individual cases trim or
 * alter these.
 */
#include "internal/core/singbox_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "internal/core/masks.hpp"
#include "internal/core/config_fetch.hpp"
#include "internal/core/random.hpp"

namespace core {
namespace {

// Repeatable randomness: bytes count up from a seed, choices take a set index.
class FixedRandom : public RandomSource {
 public:
  // Writes consecutive values starting at next_, wrapping after 255. From 0xa0 the 24 secret bytes
  // run 0xa0 through 0xb7. With ok false the bytes are still written, but the caller sees a
  // failure.
  bool Bytes(std::span<unsigned char> out) override {
    for (auto& b : out) b = next_++;
    return ok;
  }
  // With pick 0 every choice takes index 0; n must be non-zero.
  std::size_t Below(std::size_t n) override { return pick % n; }
  unsigned char next_ = 0xa0;
  std::size_t pick = 0;
  bool ok = true;
};

class SingboxConfigTest : public ::testing::Test {
 protected:
  // The shared source points at random_, so random_ must outlive each test body; passing nullptr
  // restores the default source.
  void SetUp() override { SetRandomForTesting(&random_); }
  void TearDown() override { SetRandomForTesting(nullptr); }

  // The first mask has a two-entry short-id list and its own server name, while vk has an empty
  // server name and a single short id. AnyTLS carries a general ECH list plus one keyed by the
  // first mask's server name.
  static realityParams FullParams() {
    realityParams p;
    p.Server = "203.0.113.10";
    p.Port = 0;
    p.UUID = "5f0c4a1e-8b2d-4c3f-9a7e-1d2b3c4d5e6f";
    p.PublicKey = "pubKEYexample_0123456789abcdefABCDEF-xyz";
    p.Masks = {{"sber", "online.sberbank.ru", "", {"0a0b0c0d", "1a1b1c1d"}},
               {"vk", "", "deadbeef", {}}};
    p.HQ = hqParams{"203.0.113.11", 8443, "hq-pass", "hq.example.net", "", ""};
    p.AnyTLS = anyTlsParams{"203.0.113.12", 0, "at-pass", "at.example.net", {"ECHBASE"},
                            {{"online.sberbank.ru", {"ECHSBER"}}}};
    return p;
  }

  // Golden files live under the directory named by the RAVIK_CORE_TESTDATA macro.
  static std::string Golden(const std::string& name) {
    return std::string(RAVIK_CORE_TESTDATA) + "/" + name;
  }

  // Compares with the checked-in document; RAVIK_UPDATE_GOLDEN=1 rewrites it instead.
  static void ExpectGolden(const std::string& name, const std::string& doc) {
    // Any value of the variable, even an empty one, selects rewrite mode, and the test then passes
    // without comparing.
    if (std::getenv("RAVIK_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(Golden(name), std::ios::binary) << doc;
      return;
    }
    // A missing golden file reads as empty, so the comparison fails and shows the whole document.
    std::ifstream in(Golden(name), std::ios::binary);
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(doc, want.str()) << name;
  }

  FixedRandom random_;
};

TEST_F(SingboxConfigTest, GoldenDocuments) {
  struct Case {
    const char* golden;
    std::string mask;
    std::string protocol;
    bool adBlocker;
    std::vector<std::string> direct;
    std::string ruleSet;
    // Edits the full parameters for one case before the build.
    void (*tweak)(realityParams&);
  };
  const Case cases[] = {
      // 16 VLESS, "at", "hq", the group (hq, at, 16 tags, tolerance 500), "direct".
      {"config_auto_hq_at.json", "auto", "auto", false, {"example.ru", "xn--80ak6aa92e.xn--p1ai"},
       "/var/lib/RavikNet/geoip-ru.json", [](realityParams&) {}},
      // AutoFirst "rv": no Hysteria2, tolerance 50; one named mask, ECH by its name.
      {"config_sber_autofirst_rv.json", "sber", "auto", true, {}, "",
       [](realityParams& p) { p.AutoFirst = "rv"; }},
      // A mask that names no row, TLS fragment, Hysteria2 obfuscation, no AnyTLS.
      {"config_unknown_mask_fragment.json", "nosuch", "hq", false, {}, "/tmp/rules.json",
       [](realityParams& p) {
         p.TlsFragment = true;
         p.AnyTLS.reset();
         p.HQ->ObfsPassword = "obfs";
         p.Flow = "custom-flow";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    // Reset so each case's secret starts from the same bytes whatever earlier cases consumed.
    random_.next_ = 0xa0;
    realityParams p = FullParams();
    c.tweak(p);
    // The stack and NAT arguments stay at their defaults, so every golden inbound uses "mixed".
    auto doc = buildSingboxConfig(p, c.mask, c.protocol, c.adBlocker, c.direct, "", false, c.ruleSet);
    ASSERT_TRUE(doc);
    ExpectGolden(c.golden, *doc);
    // These are the substrings configIsCurrent is tested with below. They match only because the
    // output is compact, with no space after a colon.
    for (const char* needle : {"default_domain_resolver", R"("action":"sniff")", R"("type":"tun")"}) {
      EXPECT_NE(doc->find(needle), std::string::npos) << needle;
    }
  }
}

TEST_F(SingboxConfigTest, ProtocolChoiceAndHysteriaAvailability) {
  // Returns the outbound tags in order and the second-to-last outbound. That outbound is the
  // urltest group, because "direct" is always pushed last.
  auto outbounds = [&](const realityParams& p, const char* protocol) {
    random_.next_ = 0;
    auto doc = nlohmann::json::parse(*buildSingboxConfig(p, "auto", protocol, false, {}, "", false, ""));
    std::vector<std::string> tags;
    for (const auto& o : doc["outbounds"]) tags.push_back(o["tag"]);
    return std::pair{tags, doc["outbounds"][tags.size() - 2]};
  };
  realityParams full = FullParams();
  realityParams no_hq = FullParams();
  no_hq.HQ.reset();
  realityParams empty_hq = FullParams();
  empty_hq.HQ->Server = "";

  auto [auto_tags, auto_group] = outbounds(full, "auto");
  // 16 rv outbounds plus "at", "hq", "proxy" and "direct" make 20.
  EXPECT_EQ(auto_tags.size(), 20u);
  EXPECT_EQ(auto_tags[16], "at");
  EXPECT_EQ(auto_tags[17], "hq");
  EXPECT_EQ(auto_group["outbounds"][0], "hq");
  EXPECT_EQ(auto_group["outbounds"][1], "at");
  EXPECT_EQ(auto_group["tolerance"], 500);
  EXPECT_EQ(auto_group["interrupt_exist_connections"], true);

  // Any protocol other than "hq" or "auto" drops Hysteria2: 19 outbounds, with "at" leading the
  // group.
  for (const char* protocol : {"rv", "at", "whatever"}) {
    SCOPED_TRACE(protocol);
    auto [tags, group] = outbounds(full, protocol);
    EXPECT_EQ(tags.size(), 19u) << "no hq";
    EXPECT_EQ(group["outbounds"][0], "at");
    EXPECT_EQ(group["tolerance"], 50);
    EXPECT_EQ(group["interrupt_exist_connections"], false);
  }
  // Asking for Hysteria2 when the backend offers none builds what "rv" builds.
  EXPECT_EQ(outbounds(no_hq, "hq"), outbounds(full, "rv"));
  // An empty server counts as no Hysteria2, just like a reset optional.
  EXPECT_EQ(outbounds(empty_hq, "hq"), outbounds(full, "rv"));
}

TEST_F(SingboxConfigTest, RoutesAndSecret) {
  realityParams p = FullParams();
  auto doc = nlohmann::json::parse(*buildSingboxConfig(p, "auto", "auto", false, {}, "", false, ""));
  // The five rules are sniff, hijack-dns, resolve, the server's own address and private addresses.
  EXPECT_EQ(doc["route"]["rules"].size(), 5u) << "no domain rule, no rule-set rule";
  EXPECT_FALSE(doc["route"].contains("rule_set"));
  EXPECT_EQ(doc["dns"]["rules"][0]["domain_suffix"],
            (nlohmann::json{"api.raviknet.com", "raviknet.com"}));
  // 48 hex digits from the 24 fixture bytes.
  EXPECT_EQ(doc["experimental"]["clash_api"]["secret"].get<std::string>().size(), 48u);

  // Positional arguments: tun stack "gvisor" and full-cone NAT on.
  auto with_stack = nlohmann::json::parse(*buildSingboxConfig(p, "auto", "auto", false, {}, "gvisor", true, ""));
  EXPECT_EQ(with_stack["inbounds"][0]["stack"], "gvisor");
  EXPECT_EQ(with_stack["inbounds"][0]["endpoint_independent_nat"], true);
  EXPECT_EQ(doc["inbounds"][0]["stack"], "mixed");

  // Bytes now reports failure, yet the document still builds, with an empty secret.
  random_.ok = false;
  auto no_secret = nlohmann::json::parse(*buildSingboxConfig(p, "auto", "auto", false, {}, "", false, ""));
  EXPECT_EQ(no_secret["experimental"]["clash_api"]["secret"], "");
}

TEST(MasksTest, LookupsAndTheBackendsOverrides) {
  EXPECT_EQ(maskTable().size(), 16u);
  std::set<std::string> ids, short_ids;
  for (const auto& row : maskTable()) {
    ids.insert(row.ID);
    short_ids.insert(row.ShortID);
    EXPECT_FALSE(row.SNI.empty()) << row.ID;
    EXPECT_EQ(row.ShortID.size(), 8u) << row.ID;
    EXPECT_EQ(row.ShortID.find_first_not_of("0123456789abcdef"), std::string::npos) << row.ID;
  }
  EXPECT_EQ(ids.size(), 16u);
  EXPECT_EQ(short_ids.size(), 16u);
  EXPECT_EQ(maskTable().front().ID, "gosuslugi");
  EXPECT_EQ(maskTable().back().ID, "sony");

  // MaskName gives empty and "auto" the same display name and returns an unknown id unchanged.
  // maskByID falls back to the first table row instead.
  EXPECT_EQ(MaskName(""), "Авто");
  EXPECT_EQ(MaskName("auto"), "Авто");
  EXPECT_EQ(MaskName("vk"), "ВКонтакте");
  EXPECT_EQ(MaskName("nosuch"), "nosuch");
  EXPECT_EQ(maskByID("nosuch").ID, "gosuslugi");
  EXPECT_EQ(maskByID("auto"), autoMask());

  auto all = AllMasksForAPI();
  // 17 entries: the auto entry followed by the 16 table rows.
  ASSERT_EQ(all.size(), 17u);
  EXPECT_EQ(json::Encode(all[0]).value(), R"({"id":"auto","name":"Авто","countryCode":"","sni":""})");
  EXPECT_TRUE(json::Encode(all[2]).value().ends_with(R"("shortId":"b2e4d3c5"})"));

  realityParams p;
  // vk appears twice, and its first entry has neither a list nor a value, so shortID must move on
  // to the second.
  p.Masks = {{"sber", "x.example", "", {"s1", "s2"}}, {"vk", "", "", {}}, {"vk", "", "second", {}}};
  std::set<std::string> seen;
  // This is not a fixture test, so the real random source applies. 200 draws make both list
  // entries near certain to appear, and no other value may.
  for (int i = 0; i < 200; ++i) seen.insert(p.shortID("sber", "fallback"));
  EXPECT_EQ(seen, (std::set<std::string>{"s1", "s2"}));
  EXPECT_EQ(p.shortID("vk", "fallback"), "second") << "entries without a value are skipped";
  EXPECT_EQ(p.shortID("ozon", "fallback"), "fallback");
  // A backend row with an empty server name overrides the mask's own. A mask the backend does not
  // list keeps its table name.
  EXPECT_EQ(p.sni(maskByID("vk")), "") << "the backend's empty name is taken as it is";
  EXPECT_EQ(p.sni(maskByID("ozon")), "www.ozon.ru");
}

}  // namespace
}  // namespace core

namespace core {
namespace {

// hashDomains behaves like an XOR of per-domain values: order does not matter, an equal pair
// cancels, and the empty list gives 0.
TEST(ConfigKeyTest, DomainHashIsOrderFreeAndPairsCancel) {
  EXPECT_EQ(hashDomains({}), 0u);
  EXPECT_EQ(hashDomains({"a.ru", "b.ru", "c.ru"}), hashDomains({"c.ru", "a.ru", "b.ru"}));
  EXPECT_EQ(hashDomains({"x.ru", "x.ru"}), 0u);
  EXPECT_EQ(hashDomains({"a"}), 0xe40c292cu) << "32-bit FNV-1a of \"a\"";
  Settings s;
  // The key joins protocol, mask, server host, ad blocker, the domain hash as eight hex digits,
  // stack and NAT. Defaults show as auto, auto, an empty host and mixed, and a hash of 0xabc
  // prints as d00000abc.
  EXPECT_EQ(configKey(s, 0), "sb14tun1-auto-auto--abfalse-d00000000-mixed-natfalse");
  s.SelectedProtocol = "hq";
  s.SelectedMaskID = "vk";
  s.SelectedServerHost = "h";
  s.AdBlocker = true;
  s.TunStack = "gvisor";
  s.NatFullCone = true;
  EXPECT_EQ(configKey(s, 0xabc), "sb14tun1-hq-vk-h-abtrue-d00000abc-gvisor-nattrue");
  // The check works on compact text, so a space after the colon in "action" defeats it.
  EXPECT_TRUE(configIsCurrent(R"({"default_domain_resolver":1,"x":{"action":"sniff","type":"tun"}})"));
  EXPECT_FALSE(configIsCurrent(R"({"default_domain_resolver":1,"action": "sniff","type":"tun"})"));
}

}  // namespace
}  // namespace core
