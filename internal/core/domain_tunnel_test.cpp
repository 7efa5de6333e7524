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

}  // namespace
}  // namespace core
