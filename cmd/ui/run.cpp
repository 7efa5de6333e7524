// Start-up of the desktop program: one copy per logon session, the service probe, the
// bridge, the tray and the window, in that order.

#include <fmt/format.h>

#include <iostream>
#include <thread>

#include "cmd/ui/bridge.hpp"
#include "cmd/ui/outside_http.hpp"
#include "cmd/ui/shell.hpp"
#include "internal/base/build_values.hpp"
#include "internal/platform/desktop.hpp"
#include "internal/platform/process.hpp"

namespace ui {

using namespace std::chrono_literals;

std::function<void()> quitDisconnect;

namespace {

constexpr std::string_view kInstanceName = "RavikVpnUI_v6";
constexpr std::string_view kServiceName = "ravik-vpn-service";
constexpr auto kProbeTimeout = 10s;
constexpr auto kDialTimeout = 5s;
constexpr auto kPokeTimeout = 400ms;

// Made once and never destroyed: the quit sequence ends the process while requests may
// still be using it.
Bridge* theBridge = nullptr;

}  // namespace

bool alreadyRunning() {
  // Held until the process ends; its existence is the marker.
  static platform::InstanceLock instanceMutex(kInstanceName);
  return instanceMutex.heldElsewhere();
}

// The first port of the range that answers HTTP at all gets the request, whatever it
// answers; nothing records which port the running copy uses.
void pokeExisting() {
  HttpClient client(kPokeTimeout, kPokeTimeout);
  for (int port = kFirstPort; port <= kLastPort; ++port) {
    if (client.Get(fmt::format("http://127.0.0.1:{}/api/show", port))) return;
  }
}

base::Result<ipc::Client> dialService() {
  auto conn = ipc::DialPipe(kDialTimeout);
  if (!conn) return std::unexpected(conn.error());
  return ipc::NewClient(std::move(*conn));
}

base::Result<void> run(const RunOptions& opts) {
  if (alreadyRunning()) {
    pokeExisting();
    return {};
  }

  // The 10 s only bound a busy pipe: a missing service fails the open at once.
  auto probe = ipc::DialPipe(kProbeTimeout);
  if (!probe) {
    return base::Fail(base::Error(
        fmt::format("служба {} недоступна (запущена ли она?): {}", kServiceName,
                    probe.error().text()),
        probe.error()));
  }
  probe->Close();

  theBridge = new Bridge;
  Bridge& bridge = *theBridge;
  bridge.dial = dialService;
  bridge.OnShow = showUIWindow;
  bridge.openExternal = openExternal;
  bridge.webDir = platform::ExecutableDir();

  quitDisconnect = [] {
    auto client = dialService();
    if (!client) return;
    (void)client->Disconnect();
    (void)client->Close();
  };

  auto url = startBridge(bridge);
  if (!url) return std::unexpected(url.error());
  syncTrayFlag(bridge);

  if (opts.headless) {
    std::cout << *url << std::endl;
  } else {
    runTray();
    if (windowsBuildOK() && webview2Available() && openWindow(*url)) {
      requestQuit();
    } else if (!openEdgeApp(*url)) {
      return base::Fail(fmt::format(fmt::runtime(base::kNoWebViewMessage),
                                    base::kWebViewRuntimePage));
    }
  }
  // From here only the quit sequence ends the process.
  waitForQuit();
}

}  // namespace ui
