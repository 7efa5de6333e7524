#include "internal/core/domain_tunnel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "internal/platform/files.hpp"
#include "internal/secrets/secrets.hpp"
#include "tests/support/private_machine.hpp"

namespace core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- cleaning ----

TEST(ExtractDomainTest, CleansWhatUsersType) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      // Schemes, user information, ports, paths, queries and fragments fall away.
      {"https://WWW.Example.COM/path?q=1", "www.example.com"},
      {"HTTP://example.com", "example.com"},
      {"https://user:secret@host.example.org:8443/x#top", "host.example.org"},
      {"ftp://files.example.org/pub", "files.example.org"},
      {"example.com:8080/path", "example.com"},
      {"example.com?x=1", "example.com"},
      {"example.com#part", "example.com"},
      {"www.Example.com/a/b", "www.example.com"},
      {"WWW.EXAMPLE.COM", "www.example.com"},
      // A URL inside the query is not what the entry names.
      {"example.com/?next=https://other.org/", "example.com"},
      // Blanks, ASCII and Unicode, around the entry.
      {"  example.com\t\n", "example.com"},
      {"\u00A0example.com\u3000", "example.com"},
      {"https:// example.com", ""},
      {"exa mple.com", ""},
      // Letters of any script; upper case comes out lower.
      {"пример.рф", "пример.рф"},
      {"ПРИМЕР.РФ", "пример.рф"},
      {"https://Пример.РФ/путь?к=1", "пример.рф"},
      {"xn--90adear.xn--p1ai", "xn--90adear.xn--p1ai"},
      {"ex--ample.com", "ex--ample.com"},
      // Not a domain name.
      {"", ""},
      {"   ", ""},
      {"localhost", ""},
      {"https://localhost:8080/", ""},
      {"tg://resolve?domain=channel", ""},
      {"my_site.example.com", ""},
      {".example.com", ""},
      {"example.com.", ""},
      {"a..example.com", ""},
      {"-example.com", ""},
      {"example-.com", ""},
      {"example\xFF.com", ""},
      {"https://", ""},
      // IPv4 passes as four numeric labels; IPv6 never does.
      {"192.168.1.10", "192.168.1.10"},
      {"http://10.0.0.1:8080/admin", "10.0.0.1"},
      {"::1", ""},
      {"2001:db8::1", ""},
      {"https://[2001:db8::1]:443/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(extractDomain(c.in), c.want);
  }
}

TEST(NormalizeDomainsTest, DropsJunkAndRepeatsKeepingFirstPlaces) {
  EXPECT_THAT(normalizeDomains({"Example.com", "bad", "b.org", "https://example.com",
                                "example.com/", "  B.ORG ", "", "c.net"}),
              ElementsAre("example.com", "b.org", "c.net"));
  EXPECT_THAT(normalizeDomains({}), IsEmpty());
}

// ---- predefined groups ----

TEST(DomainGroupsTest, TwoGroupsOfCleanEntries) {
  auto groups = DomainGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].ID, "ru_sites");
  EXPECT_EQ(groups[0].Name, "Российские сайты");
  EXPECT_EQ(groups[0].Badge, "RU");
  EXPECT_EQ(groups[0].Domains.size(), 45u);
  EXPECT_EQ(groups[1].ID, "gov_ru");
  EXPECT_EQ(groups[1].Name, "Сайты госорганов РФ");
  EXPECT_EQ(groups[1].Badge, "GOV");
  EXPECT_EQ(groups[1].Domains.size(), 32u);
  EXPECT_THAT(std::vector(groups[0].Domains.begin(), groups[0].Domains.begin() + 3),
              ElementsAre(".ru", ".рф", ".su"));

  for (const DomainGroup& g : groups) {
    std::set<std::string> seen;
    for (const std::string& d : g.Domains) {
      SCOPED_TRACE(d);
      EXPECT_TRUE(seen.insert(d).second) << "repeated in " << g.ID;
      if (d.starts_with(".")) {
        // A zone: one label, which is itself clean when given a name under it.
        EXPECT_EQ(extractDomain("a" + d), "a" + d);
      } else {
        EXPECT_EQ(extractDomain(d), d) << "entries are stored clean";
        bool ascii = std::all_of(d.begin(), d.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_TRUE(ascii) << "Cyrillic names are stored in their xn-- form";
      }
    }
  }
}

TEST(DomainGroupsTest, JsonKeysInFieldOrder) {
  DomainGroup g{.ID = "x", .Name = "Икс", .Badge = "X", .Domains = {"a.ru"}};
  EXPECT_EQ(json::Encode(g).value(), R"({"id":"x","name":"Икс","badge":"X","domains":["a.ru"]})");
}

TEST(DirectDomainsTest, EnabledGroupsInTableOrder) {
  auto groups = DomainGroups();
  auto both = directDomainsFromEnabled({"gov_ru", "unknown", "ru_sites"});
  ASSERT_EQ(both.size(), 45u + 32u);
  EXPECT_TRUE(std::equal(groups[0].Domains.begin(), groups[0].Domains.end(), both.begin()));
  EXPECT_TRUE(std::equal(groups[1].Domains.begin(), groups[1].Domains.end(), both.begin() + 45));
  EXPECT_EQ(directDomainsFromEnabled({"gov_ru"}), groups[1].Domains);
  EXPECT_THAT(directDomainsFromEnabled({"unknown"}), IsEmpty());
  EXPECT_THAT(directDomainsFromEnabled({}), IsEmpty());
}

// ---- the stored choice ----

class DomainTunnelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::PrivateDataDir();
    std::filesystem::remove_all(secrets::Path(kDomainTunnelFile));
  }
  static void writeRaw(const std::string& content) {
    std::ofstream(secrets::Path(kDomainTunnelFile), std::ios::binary) << content;
  }
};

TEST_F(DomainTunnelStoreTest, NoFileIsNoChoice) {
  EXPECT_EQ(loadDomainTunnel(), DomainTunnelChoice{});
  EXPECT_THAT(DomainTunnelEnabled(), IsEmpty());
  EXPECT_EQ(DomainTunnelCustom(), std::nullopt);
}

TEST_F(DomainTunnelStoreTest, SaveCleansCustomAndKeepsIdsAsGiven) {
  ASSERT_TRUE(SaveDomainTunnel({"gov_ru", "no_such_group"},
                               {"https://Mail.Example.com/inbox", "bad", "mail.example.com"}));
  EXPECT_THAT(DomainTunnelEnabled(), ElementsAre("gov_ru", "no_such_group"));
  EXPECT_EQ(DomainTunnelCustom(), std::vector<std::string>{"mail.example.com"});
  EXPECT_EQ(secrets::ReadFile(kDomainTunnelFile).value(),
            R"({"enabled":["gov_ru","no_such_group"],"custom":["mail.example.com"],)"
            R"("initialized":true})");
  auto raw = platform::ReadFile(secrets::Path(kDomainTunnelFile)).value();
  EXPECT_TRUE(raw.starts_with(secrets::kEnvelopeHeader)) << "stored protected";
}

TEST_F(DomainTunnelStoreTest, SavedEmptyChoiceIsAChoice) {
  // Custom entries that all fail to clean still leave the group choice stored.
  ASSERT_TRUE(SaveDomainTunnel({"ru_sites"}, {"localhost", "_bad.example"}));
  EXPECT_EQ(loadDomainTunnel(), (DomainTunnelChoice{{"ru_sites"}, std::vector<std::string>{}}));

  ASSERT_TRUE(SaveDomainTunnel({}, {}));
  EXPECT_EQ(secrets::ReadFile(kDomainTunnelFile).value(),
            R"({"enabled":[],"custom":[],"initialized":true})");
  EXPECT_EQ(loadDomainTunnel(), (DomainTunnelChoice{{}, std::vector<std::string>{}}));
}

TEST_F(DomainTunnelStoreTest, FilesWithoutAChoiceReadAsNone) {
  for (const char* content :
       {"", "not json", "null", "[]", "{}", R"({"enabled":"ru_sites"})",
        R"({"enabled":[],"custom":[]})", R"({"initialized":false})", "RNDPAPI1\nnot sealed here"}) {
    SCOPED_TRACE(content);
    writeRaw(content);
    EXPECT_EQ(loadDomainTunnel(), DomainTunnelChoice{});
  }
}

TEST_F(DomainTunnelStoreTest, ListsAreGivenAsStored) {
  // A file from before the "initialized" key: a non-empty list is a choice on its own.
  writeRaw(R"({"custom":["A.example"]})");
  EXPECT_EQ(loadDomainTunnel(), (DomainTunnelChoice{{}, std::vector<std::string>{"A.example"}}));
  writeRaw(R"({"enabled":["ru_sites"],"custom":null,"initialized":true})");
  EXPECT_EQ(loadDomainTunnel(), (DomainTunnelChoice{{"ru_sites"}, std::nullopt}));
}

TEST_F(DomainTunnelStoreTest, FailedWriteIsReported) {
  std::filesystem::create_directory(secrets::Path(kDomainTunnelFile));
  EXPECT_FALSE(SaveDomainTunnel({"ru_sites"}, {"example.com"}));
  std::filesystem::remove(secrets::Path(kDomainTunnelFile));
}

// ---- the country rule set ----

class GeoipRuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::PrivateDataDir();
    std::filesystem::remove_all(path());
  }
  static std::string path() { return secrets::Path(kGeoipRuFile); }
  static std::string onDisk() { return platform::ReadFile(path()).value_or("<missing>"); }
};

TEST_F(GeoipRuTest, WritesTheCarriedRuleSetPlain) {
  EXPECT_EQ(ensureGeoipRu(), path());
  EXPECT_EQ(onDisk(), geoipRuRuleSet());
}

TEST_F(GeoipRuTest, RewritesOnlyWhenTheLengthDiffers) {
  EXPECT_EQ(ensureGeoipRuWith("carried"), path());
  EXPECT_EQ(onDisk(), "carried");

  std::ofstream(path(), std::ios::binary | std::ios::trunc) << "CARRIED";
  EXPECT_EQ(ensureGeoipRuWith("carried"), path());
  EXPECT_EQ(onDisk(), "CARRIED") << "same length: left alone";

  std::ofstream(path(), std::ios::binary | std::ios::trunc) << "carried, but older";
  EXPECT_EQ(ensureGeoipRuWith("carried"), path());
  EXPECT_EQ(onDisk(), "carried");
}

TEST_F(GeoipRuTest, NoPathWithoutARuleSetOrAFile) {
  EXPECT_EQ(ensureGeoipRuWith(""), "");
  EXPECT_FALSE(std::filesystem::exists(path()));

  std::filesystem::create_directory(path());
  EXPECT_EQ(ensureGeoipRuWith("carried"), "");
  std::filesystem::remove(path());
}

// The network bits of a prefix as '0'/'1' characters, and its start address padded to the
// family's full width; nullopt when the text is not a prefix in the rule set's format.
struct Prefix {
  int family;
  std::string bits;
  std::string start;
};

std::optional<Prefix> parsePrefix(const std::string& text) {
  auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string addr = text.substr(0, slash);
  int len = std::stoi(text.substr(slash + 1));
  std::string bits;
  int family = 0;
  if (addr.find(':') == std::string::npos) {
    family = 4;
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(addr.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return {};
    for (unsigned octet : {a, b, c, d}) {
      if (octet > 255) return std::nullopt;
      for (int i = 7; i >= 0; --i) bits += ((octet >> i) & 1) ? '1' : '0';
    }
  } else {
    family = 6;
    // Eight groups of four lower-case hex digits, nothing shortened.
    if (addr.size() != 39) return std::nullopt;
    for (std::size_t g = 0; g < 8; ++g) {
      if (g < 7 && addr[g * 5 + 4] != ':') return std::nullopt;
      for (std::size_t i = 0; i < 4; ++i) {
        char ch = addr[g * 5 + i];
        auto digit = std::string_view("0123456789abcdef").find(ch);
        if (digit == std::string_view::npos) return std::nullopt;
        for (int b = 3; b >= 0; --b) bits += ((digit >> b) & 1) ? '1' : '0';
      }
    }
  }
  if (len < 0 || static_cast<std::size_t>(len) > bits.size()) return std::nullopt;
  if (bits.find('1', static_cast<std::size_t>(len)) != std::string::npos) return std::nullopt;
  return Prefix{family, bits.substr(0, static_cast<std::size_t>(len)), bits};
}

TEST(CarriedRuleSetTest, IsTheDataFileAsAMinimalSortedPrefixList) {
  auto file = platform::ReadFile(RAVIK_GEOIP_RU_FILE);
  ASSERT_TRUE(file);
  ASSERT_EQ(geoipRuRuleSet(), *file) << "the program carries data/geoip-ru.json as it is";

  auto doc = json::Dom::parse(geoipRuRuleSet(), nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  ASSERT_EQ(json::Dump(doc), geoipRuRuleSet()) << "compact";
  EXPECT_EQ(doc["version"], 1);
  ASSERT_EQ(doc["rules"].size(), 1u);
  ASSERT_EQ(doc["rules"][0].size(), 1u);
  const auto& cidrs = doc["rules"][0]["ip_cidr"];
  ASSERT_TRUE(cidrs.is_array());

  int counts[7] = {};
  std::optional<Prefix> prev;
  for (const auto& item : cidrs) {
    std::string text = item.get<std::string>();
    SCOPED_TRACE(text);
    auto p = parsePrefix(text);
    ASSERT_TRUE(p) << "not a prefix in full form with zero host bits";
    ++counts[p->family];
    if (prev && prev->family == p->family) {
      ASSERT_LT(prev->start, p->start) << "ascending";
      ASSERT_FALSE(p->bits.starts_with(prev->bits)) << "overlaps the one before";
      // Two halves of one block side by side could have been written as that block.
      bool siblings =
          prev->bits.size() == p->bits.size() &&
          prev->bits.substr(0, prev->bits.size() - 1) == p->bits.substr(0, p->bits.size() - 1);
      ASSERT_FALSE(siblings) << "not minimal: joins with " << prev->bits.size() << "-bit "
                             << "neighbour";
    } else if (prev) {
      ASSERT_EQ(prev->family, 4) << "IPv4 first, then IPv6";
    }
    prev = p;
  }
  EXPECT_GT(counts[4], 1000);
  EXPECT_GT(counts[6], 1000);
}

}  // namespace
}  // namespace core
