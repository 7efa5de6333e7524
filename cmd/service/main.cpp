// ravik-vpn-service: the privileged half of the VPN client. Runs under systemd, or in
// the console with --debug.

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "cmd/service/options.hpp"
#include "cmd/service/ravik_service.hpp"
#include "internal/base/build_values.hpp"
#include "internal/platform/process.hpp"
#include "internal/platform/service_runner.hpp"
#include "internal/tun/firewall_cleanup.hpp"

namespace service {
namespace {

void exitOnErr(const char* mode, const base::Result<void>& result) {
  if (result) return;
  std::cerr << fmt::format("{}: {}\n", mode, result.error().text());
  platform::ExitNow(1);
}

base::Result<void> runService() {
  auto is_service = platform::IsService();
  if (!is_service) return base::Fail("определение режима службы: ", is_service.error());
  if (!*is_service) {
    return base::Fail(fmt::format(
        "это служба Windows; для отладки в консоли — флаг --debug, для установки — инсталлер "
        "(sc create {})",
        kServiceName));
  }
  ravikService svc;
  return platform::RunService(kServiceName, svc);
}

base::Result<void> runDebug() {
  ravikService svc;
  return platform::RunConsole(kServiceName, svc);
}

base::Result<void> runCleanupWFP() { return tun::CleanupWFP(); }

}  // namespace
}  // namespace service

int main(int argc, char** argv) {
  using namespace service;
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = ParseOptions(args, argc > 0 ? argv[0] : "ravik-vpn-service", std::cerr);
  if (!parsed.options) return parsed.exit_code;
  const Options& opts = *parsed.options;

  if (opts.version) {
    std::cout << fmt::format("{} {} ({})\n", base::kProductName, base::kAppVersion,
                             base::kPlatformName);
    return 0;
  }
  if (opts.cleanupWfp) {
    (void)runCleanupWFP();
    exitOnErr("cleanup-wfp", {});
    return 0;
  }
  // Once the service body has returned, tasks it started (connections, the watchdog,
  // an engine's death handler) may still be running: end the process without tearing
  // down the state they use.
  if (opts.debug) {
    exitOnErr("debug", runDebug());
    platform::ExitNow(0);
  }
  exitOnErr("service", runService());
  platform::ExitNow(0);
}
