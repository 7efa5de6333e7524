#pragma once
// The domain tunnel: traffic the user sends around the VPN, straight to the internet.
// The choice is a set of predefined domain groups switched on by ID plus the domains
// the user typed in, cleaned to plain names; domain_tunnel.json in the data directory
// keeps it. Loads and saves go straight to the file without a lock: of two saves at
// the same moment the later one stays on disk.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/error.hpp"
#include "internal/json/codec.hpp"

namespace core {

// A predefined group. Each entry is a domain suffix: it covers that name and every
// name under it; an entry that begins with a dot stands for a whole top-level zone.
struct DomainGroup {
  std::string ID;
  std::string Name;
  std::string Badge;
  std::vector<std::string> Domains;

  static constexpr std::string_view kJsonName = "DomainGroup";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("id", &DomainGroup::ID), Field("name", &DomainGroup::Name),
                      Field("badge", &DomainGroup::Badge), Field("domains", &DomainGroup::Domains)};
  }
  friend bool operator==(const DomainGroup&, const DomainGroup&) = default;
};

// The content of domain_tunnel.json. `Init` is written true on every save, so that a
// saved empty choice reads differently from no choice at all.
struct domainTunnelStore {
  std::optional<std::vector<std::string>> Enabled;
  std::optional<std::vector<std::string>> Custom;
  bool Init = false;

  static constexpr std::string_view kJsonName = "domainTunnelStore";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("enabled", &domainTunnelStore::Enabled),
                      Field("custom", &domainTunnelStore::Custom),
                      Field("initialized", &domainTunnelStore::Init)};
  }
};

inline constexpr std::string_view kDomainTunnelFile = "domain_tunnel.json";

// The stored choice. `custom` is nullopt when nothing has been stored yet.
struct DomainTunnelChoice {
  std::vector<std::string> enabled;
  std::optional<std::vector<std::string>> custom;
  friend bool operator==(const DomainTunnelChoice&, const DomainTunnelChoice&) = default;
};

// A copy of the predefined groups, in display order: "ru_sites", then "gov_ru".
std::vector<DomainGroup> DomainGroups();
// The stored IDs of the enabled groups (empty when nothing is stored).
std::vector<std::string> DomainTunnelEnabled();
// The stored custom domains; nullopt when nothing has been stored yet.
std::optional<std::vector<std::string>> DomainTunnelCustom();
// Stores a new choice (see saveDomainTunnel) and gives the write's error.
base::Result<void> SaveDomainTunnel(const std::vector<std::string>& enabled,
                                    const std::vector<std::string>& custom);

// The entries of the predefined groups whose IDs are in `enabled`, group by group in
// display order, each group's entries in order; duplicates are kept.
std::vector<std::string> directDomainsFromEnabled(const std::vector<std::string>& enabled);

// The stored choice as it is in the file; a missing, unreadable or malformed file, or
// one that holds no choice, gives no group enabled and no custom list.
DomainTunnelChoice loadDomainTunnel();
// Writes domain_tunnel.json: the enabled IDs as given (unknown IDs are kept), the
// custom entries cleaned by normalizeDomains (an empty list, never null).
base::Result<void> saveDomainTunnel(const std::vector<std::string>& enabled,
                                    const std::vector<std::string>& custom);

// Each entry cleaned by extractDomain, without entries that clean to nothing and
// without repeats, in the order of first appearance.
std::vector<std::string> normalizeDomains(const std::vector<std::string>& entries);
// The plain, lower-case domain name in what a user typed ("https://WWW.Example.com:8443/a?b"
// gives "www.example.com"), or "" when there is none: two or more dot-separated labels of
// letters of any script, digits and inner hyphens. IPv4 addresses pass; IPv6 addresses,
// single labels, underscores and leading dots do not.
std::string extractDomain(std::string_view entry);

inline constexpr std::string_view kGeoipRuFile = "geoip-ru.json";

// The country rule set this program carries: the Russian Federation's networks in the
// engine's source rule-set format, version 1.
std::string_view geoipRuRuleSet();
// The path of geoip-ru.json in the data directory, after writing the carried rule set
// there unless a file of exactly its length is already in place (the content is not
// compared); "" when the rule set is empty or the file cannot be written. The file is
// plain (no protection envelope). Called by the configuration fetch only.
std::string ensureGeoipRu();
// ensureGeoipRu with `ruleSet` in place of the carried rule set.
std::string ensureGeoipRuWith(std::string_view ruleSet);

}  // namespace core
