#pragma once
// ravik-dev-backend: an HTTPS stand-in for the vendor backend. It serves the six calls
// the service makes with real HS256 tokens, can be switched into failure modes, and
// records every request it receives, so tests and demos talk to it over real TLS with
// the service's pinning intact.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/base/error.hpp"

namespace devbackend {

// How matching requests are answered.
enum class Mode { Normal, Unauthorized401Once, Unauthorized401Always, Upgrade426, Unavailable5xx, Slow, NonJson };

std::optional<Mode> ParseMode(std::string_view name);
std::string_view ModeName(Mode mode);

struct Options {
  std::string dir;                      // where the certificates are written
  std::string listen_host = "127.0.0.1";
  int listen_port = 0;                  // 0: a free port, printed at start
  std::vector<std::string> names = {"localhost", "127.0.0.1", "::1"};
  std::string vpn_server = "127.0.0.1";
  int vpn_port = 443;
  std::int64_t access_ttl = 3600;
  std::int64_t refresh_ttl = 30 * 24 * 3600;
  Mode mode = Mode::Normal;
  std::string mode_path;                // empty: every authorised call
  int slow_seconds = 30;
  bool extra_cert = false;              // send an unrelated certificate after the chain
};

struct ParsedArgs {
  std::optional<Options> options;  // absent: exit with `exit_code`
  int exit_code = 0;
};

// Parses the command line (program name excluded); help goes to `out`, complaints
// (followed by the help) to `err`.
ParsedArgs ParseArgs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

class DevBackend {
 public:
  explicit DevBackend(Options options);
  ~DevBackend();
  DevBackend(const DevBackend&) = delete;
  DevBackend& operator=(const DevBackend&) = delete;

  // Generates and writes the certificates, binds the port and prints the address, the
  // CA file and the pins to `out`.
  base::Result<void> Start(std::ostream& out);
  // Serves until Stop; returns at once when Start failed.
  void Serve();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devbackend
