#pragma once
// Host, port and URL texts as the bridge reads them.

#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct HostPort {
  std::string host;
  std::string port;
};

// "host:port" or "[v6]:port" split the usual way (the port may be empty, an IPv6
// host must be bracketed); nullopt when the text has no port or is malformed.
std::optional<HostPort> splitHostPort(std::string_view text);

struct ParsedURL {
  std::string scheme;    // lower case
  std::string host;      // as written (IPv6 in brackets)
  std::string hostPort;  // host, with ":" and the port when the URL names one
  std::string text;      // the URL written back out from its parsed form
};

// An absolute URL of any scheme; nullopt when it does not parse.
std::optional<ParsedURL> parseURL(const std::string& text);

}  // namespace ui
