// Building the engine document, and fetching it from the dev backend over TLS.
//
//   ravik-config-bench [builds, default 2000] [fetches, default 50]

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "internal/core/auth.hpp"
#include "internal/core/config_fetch.hpp"
#include "internal/core/singbox_config.hpp"
#include "tests/support/dev_backend_process.hpp"
#include "tests/support/private_machine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Fills one mask and both the HQ and AnyTLS sections, so one build covers every part the printed
// label names.
core::realityParams AllProtocols() {
  core::realityParams p;
  p.Server = "203.0.113.10";
  p.UUID = "5f0c4a1e-8b2d-4c3f-9a7e-1d2b3c4d5e6f";
  p.PublicKey = "pubKEYexample_0123456789abcdefABCDEF-xyz";
  p.Masks = {{"sber", "online.sberbank.ru", "", {"0a0b0c0d", "1a1b1c1d"}}};
  p.HQ = core::hqParams{"203.0.113.11", 8443, "hq-pass", "hq.example.net", "", "obfs"};
  p.AnyTLS = core::anyTlsParams{"203.0.113.12", 443, "at-pass", "at.example.net", {"ECH"}, {}};
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  // Counts come from the first two arguments, or default to 2000 builds and 50 fetches.
  int builds = argc > 1 ? std::atoi(argv[1]) : 2000;
  int fetches = argc > 2 ? std::atoi(argv[2]) : 50;

  core::realityParams p = AllProtocols();
  std::vector<std::string> direct = {"example.ru", "xn--80ak6aa92e.xn--p1ai", "gosuslugi.ru"};
  std::size_t bytes = 0;
  auto t0 = Clock::now();
  // Sizes are summed, and the mean is bytes/builds: 2000 builds of 12000 bytes sum 24,000,000,
  // then give 12000.
  for (int i = 0; i < builds; ++i) {
    auto doc = core::buildSingboxConfig(p, "auto", "auto", false, direct, "", false,
                                        "/var/lib/RavikNet/geoip-ru.json");
    bytes += doc->size();
  }
  // The mean per build, in microseconds, including the size read of each document.
  double build_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / builds;
  fmt::print("buildSingboxConfig, mask auto, VLESS x16 + AnyTLS + Hysteria2: {:.1f} µs per document "
             "({} bytes)\n", build_us, bytes / static_cast<std::size_t>(builds));

  testsupport::PrivateDataDir();
  testsupport::DevBackendProcess backend;
  if (backend.base().empty()) {
    fmt::print(stderr, "dev backend did not start\n");
    return 1;
  }
  // Points the API at the local dev backend's base address, pinned to its leaf with its CA file,
  // before any fetch.
  core::SetApiSettingsForTesting(core::apiSettingsFrom(backend.base(), {backend.pin("leaf")}, backend.caFile()));
  // This fetch stays outside the timing, so the loop measures repeat fetches only.
  auto first = core::FetchVPNConfig();  // registers the device and writes the rule set once
  if (!first) {
    fmt::print(stderr, "fetch failed: {}\n", first.error().text());
    return 1;
  }
  t0 = Clock::now();
  for (int i = 0; i < fetches; ++i) {
    // A failed fetch in the timed loop exits 1 with no message.
    if (!core::FetchVPNConfig()) return 1;
  }
  // The mean in milliseconds per fetch, over `fetches` calls.
  double fetch_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / fetches;
  fmt::print("FetchVPNConfig against the dev backend (new pinned TLS connection each, cache "
             "written): {:.2f} ms per fetch\n", fetch_ms);
  return 0;
}
