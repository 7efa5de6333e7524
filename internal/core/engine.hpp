#pragma once
// What the service and the desktop program rely on from the VPN engine, an outside
// program (sing-box) run by the service: its file, command line, working files, the
// TUN interface it makes, and its control API.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/json/codec.hpp"

namespace core::engine {

// The executable beside the service's own.
#if defined(_WIN32)
inline constexpr std::string_view kExecutable = "rn-core.exe";
inline constexpr std::array<std::string_view, 2> kStaleNames = {"rn-core.exe", "sing-box.exe"};
#else
inline constexpr std::string_view kExecutable = "rn-core";
inline constexpr std::array<std::string_view, 2> kStaleNames = {"rn-core", "sing-box"};
#endif

// In the data directory: the document of the running engine (written before every
// launch) and the log that takes the engine's standard output and error.
inline constexpr std::string_view kActiveConfigFile = "config.active.json";
inline constexpr std::string_view kLogFile = "vpn.log";

// "run -c <full path of the active document>", working directory the data directory.
inline std::vector<std::string> Arguments(const std::string& activeConfigPath) {
  return {"run", "-c", activeConfigPath};
}

inline constexpr std::string_view kTunInterfaceName = "ravik-tun";

// Control API. The engine counts as ready once a TCP connection to it succeeds.
inline constexpr std::string_view kControlHost = "127.0.0.1";
inline constexpr std::uint16_t kControlPort = 9091;
inline constexpr std::string_view kControlAddress = "127.0.0.1:9091";
inline constexpr std::string_view kConnectionsPath = "/connections";
// The Authorization header value for a secret; no header at all when it is empty.
inline std::string BearerFor(std::string_view secret) { return "Bearer " + std::string(secret); }

// The part of the GET /connections answer that is read: bytes through the engine
// since it started.
struct ConnectionsReply {
  std::int64_t uploadTotal = 0;
  std::int64_t downloadTotal = 0;

  static constexpr std::string_view kJsonName = "ConnectionsReply";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("uploadTotal", &ConnectionsReply::uploadTotal),
                      json::Field("downloadTotal", &ConnectionsReply::downloadTotal)};
  }
};

}  // namespace core::engine
