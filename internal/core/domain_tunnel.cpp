#include "internal/core/domain_tunnel.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <curl/curl.h>
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "internal/core/domain_groups.hpp"
#include "internal/platform/files.hpp"
#include "internal/platform/text.hpp"
#include "internal/secrets/secrets.hpp"

namespace core {
namespace {

// ---- predefined groups ----

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// ---- cleaning ----

// Unicode White_Space in UTF-8, so that a blank pasted from a web page or a word
// processor (no-break, thin, ideographic space) is trimmed like an ASCII one.
constexpr std::string_view kSpaces[] = {
    " ",            "\t",           "\n",           "\v",           "\f",
    "\r",           "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::string_view trimSpace(std::string_view s) {
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (std::string_view sp : kSpaces) {
      if (s.starts_with(sp)) {
        s.remove_prefix(sp.size());
        trimmed = true;
      }
      if (s.ends_with(sp)) {
        s.remove_suffix(sp.size());
        trimmed = true;
      }
    }
  }
  return s;
}

struct CurluDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

CurlString urlPart(CURLU* url, CURLUPart what) {
  char* part = nullptr;
  if (curl_url_get(url, what, &part, 0) != CURLUE_OK) {
    curl_free(part);
    return nullptr;
  }
  return CurlString(part);
}

// The host of `text` as a URL, with ":port" when one is written and without any user
// information; nullopt when `text` does not parse or names no host.
std::optional<std::string> urlHostPart(const std::string& text) {
  // libcurl reads C strings: a NUL would hide the rest of the text from it.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<CURLU, CurluDeleter> url(curl_url());
  if (!url) return std::nullopt;
  // Any scheme will do: people paste tg://, ftp:// and the like.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  CurlString host = urlPart(url.get(), CURLUPART_HOST);
  if (!host || *host == '\0') return std::nullopt;
  std::string part = host.get();
  if (CurlString port = urlPart(url.get(), CURLUPART_PORT)) {
    part += ':';
    part += port.get();
  }
  return part;
}

struct Pcre2CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct Pcre2MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Two or more dot-joined labels of letters (any script), digits and inner hyphens.
constexpr std::string_view kDomainPattern =
    R"(^[\p{L}0-9]([\p{L}0-9\-]*[\p{L}0-9])?(\.[\p{L}0-9]([\p{L}0-9\-]*[\p{L}0-9])?)+$)";

// Compiled once; a compiled pattern may be matched from many threads at once.
const pcre2_code* domainPattern() {
  static const std::unique_ptr<pcre2_code, Pcre2CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // DOLLAR_ENDONLY: "$" is the end of the text, not also the place before a final "\n".
    return std::unique_ptr<pcre2_code, Pcre2CodeDeleter>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kDomainPattern.data()), kDomainPattern.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr));
  }();
  return code.get();
}

bool isDomainName(std::string_view s) {
  const pcre2_code* pattern = domainPattern();
  if (pattern == nullptr) return false;
  std::unique_ptr<pcre2_match_data, Pcre2MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(pattern, nullptr));
  if (!data) return false;
  // Text that is not valid UTF-8 fails with an error code, which counts as no match.
  int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0,
                       data.get(), nullptr);
  return rc >= 0;
}

}  // namespace

std::vector<DomainGroup> DomainGroups() { return predefinedDomainGroups(); }

std::vector<std::string> DomainTunnelEnabled() { return loadDomainTunnel().enabled; }

std::optional<std::vector<std::string>> DomainTunnelCustom() { return loadDomainTunnel().custom; }

base::Result<void> SaveDomainTunnel(const std::vector<std::string>& enabled,
                                    const std::vector<std::string>& custom) {
  return saveDomainTunnel(enabled, custom);
}

std::vector<std::string> directDomainsFromEnabled(const std::vector<std::string>& enabled) {
  std::vector<std::string> out;
  for (const DomainGroup& group : predefinedDomainGroups()) {
    if (!contains(enabled, group.ID)) continue;
    out.insert(out.end(), group.Domains.begin(), group.Domains.end());
  }
  return out;
}

DomainTunnelChoice loadDomainTunnel() {
  auto content = secrets::ReadFile(kDomainTunnelFile);
  if (!content) return {};
  domainTunnelStore stored;
  if (!json::Decode(*content, stored)) return {};
  auto nonEmpty = [](const auto& list) { return list && !list->empty(); };
  if (!stored.Init && !nonEmpty(stored.Enabled) && !nonEmpty(stored.Custom)) return {};
  return {stored.Enabled.value_or(std::vector<std::string>{}), std::move(stored.Custom)};
}

base::Result<void> saveDomainTunnel(const std::vector<std::string>& enabled,
                                    const std::vector<std::string>& custom) {
  domainTunnelStore store{.Enabled = enabled, .Custom = normalizeDomains(custom), .Init = true};
  auto text = json::Encode(store);
  if (!text) return std::unexpected(text.error());
  return secrets::WriteFile(kDomainTunnelFile, *text, 0644);
}

std::vector<std::string> normalizeDomains(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& entry : entries) {
    std::string domain = extractDomain(entry);
    if (domain.empty() || !seen.insert(domain).second) continue;
    out.push_back(std::move(domain));
  }
  return out;
}

std::string extractDomain(std::string_view entry) {
  std::string text(trimSpace(entry));
  if (text.empty()) return "";
  bool hasScheme = text.find("://") != std::string::npos;
  if (hasScheme || text.starts_with("www.")) {
    if (!hasScheme) text.insert(0, "https://");
    if (auto host = urlHostPart(text)) text = std::move(*host);
  }
  text = trimSpace(text);
  for (char stop : {'/', '?', '#', ':'}) text.resize(std::min(text.find(stop), text.size()));
  // libcurl leaves the host's letter case alone, so lower-casing comes after the URL step.
  text = platform::ToLowerUTF8(trimSpace(text));
  return isDomainName(text) ? text : "";
}

std::string ensureGeoipRu() { return ensureGeoipRuWith(geoipRuRuleSet()); }

std::string ensureGeoipRuWith(std::string_view ruleSet) {
  if (ruleSet.empty()) return "";
  // Without the data directory, Path would point into the working directory.
  if (!secrets::EnsureBaseDir()) return "";
  std::string path = secrets::Path(kGeoipRuFile);
  // A length check is enough to notice a rule set from another build; comparing the
  // content on every configuration fetch would cost more than it finds.
  if (auto existing = platform::ReadFile(path); existing && existing->size() == ruleSet.size()) {
    return path;
  }
  if (!platform::WriteFileAtomic(path, ruleSet, 0644)) return "";
  return path;
}

}  // namespace core
