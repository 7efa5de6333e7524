/*
 * Splits host:port texts by hand and parses URLs with libcurl's URL API, returning the scheme,
 * host, host with port, and the URL written back out.
 */
#include "cmd/ui/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace ui {

std::optional<HostPort> splitHostPort(std::string_view text) {
  // The last colon separates the port, so "[::1]:80" gives host "::1" and port "80", "example:"
  // gives an empty port, and "a:b:1" is rejected.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;  // missing port
  std::string_view host;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // The bracket must close right before the last colon.
    if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
    host = text.substr(1, close - 1);
  } else {
    host = text.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // too many colons
  }
  if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  std::string_view port = text.substr(colon + 1);
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return HostPort{std::string(host), std::string(port)};
}

std::optional<ParsedURL> parseURL(const std::string& text) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), &curl_url_cleanup);
  if (!u) return std::nullopt;
  // CURLU_NON_SUPPORT_SCHEME lets URLs with schemes curl cannot fetch parse too.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(u.get(), which, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    // Strings returned by curl_url_get belong to curl and must be freed with curl_free.
    curl_free(out);
    return s;
  };
  ParsedURL p;
  p.scheme = part(CURLUPART_SCHEME).value_or("");
  for (char& c : p.scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  p.host = part(CURLUPART_HOST).value_or("");
  p.hostPort = p.host;
  // With flags of 0 curl reports no default port, so only a port written in the URL is appended.
  if (auto port = part(CURLUPART_PORT)) p.hostPort += ":" + *port;
  p.text = part(CURLUPART_URL).value_or("");
  return p;
}

}  // namespace ui
