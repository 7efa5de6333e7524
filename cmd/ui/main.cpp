// ravik-vpn-ui: the desktop program. This build runs it without window or tray
// (--headless): one copy per session, the service probe, the bridge with its traffic
// poller; it prints the bridge's base URL on one line and serves until SIGINT or
// SIGTERM, which drop the VPN (waiting at most 1.2 s) and stop the poller.

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "cmd/ui/bridge.hpp"
#include "cmd/ui/outside_http.hpp"
#include "internal/base/channel.hpp"
#include "internal/ipc/client.hpp"
#include "internal/platform/desktop.hpp"
#include "internal/platform/file_tree.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kInstanceName = "RavikVpnUI_v6";
constexpr std::string_view kServiceName = "ravik-vpn-service";
constexpr auto kProbeTimeout = 10s;
constexpr auto kDialTimeout = 5s;
constexpr auto kPokeTimeout = 400ms;
constexpr auto kQuitDisconnectWait = 1200ms;

base::Result<ipc::Client> dialService() {
  auto conn = ipc::DialPipe(kDialTimeout);
  if (!conn) return std::unexpected(conn.error());
  return ipc::NewClient(std::move(*conn));
}

// Asks the running copy to show itself: the first port of the range that answers HTTP
// at all gets the request, whatever it answers.
void pokeExisting() {
  HttpClient client(kPokeTimeout, kPokeTimeout);
  for (int port = kFirstPort; port <= kLastPort; ++port) {
    if (client.Get(fmt::format("http://127.0.0.1:{}/api/show", port))) return;
  }
}

void quitDisconnect() {
  auto client = dialService();
  if (!client) return;
  (void)client->Disconnect();
  (void)client->Close();
}

// Gives up waiting after 1.2 s; the request then goes on until the process ends.
void disconnectVPNQuick() {
  auto done = std::make_shared<base::Channel<bool>>(1);
  std::thread([done] {
    quitDisconnect();
    done->TrySend(true);
  }).detach();
  (void)done->ReceiveUntil(std::chrono::steady_clock::now() + kQuitDisconnectWait);
}

std::string executableDir() {
  auto exe = platform::ExecutablePath();
  if (!exe) return {};
  return exe->substr(0, exe->rfind('/'));
}

base::Result<void> runHeadless() {
  platform::StopSignals signals;  // before any thread starts
  platform::InstanceLock instance(kInstanceName);
  if (instance.heldElsewhere()) {
    pokeExisting();
    return {};
  }

  auto probe = ipc::DialPipe(kProbeTimeout);
  if (!probe) {
    return base::Fail(base::Error(
        fmt::format("служба {} недоступна (запущена ли она?): {}", kServiceName,
                    probe.error().text()),
        probe.error()));
  }
  probe->Close();

  Bridge bridge;
  bridge.dial = dialService;
  bridge.openExternal = platform::OpenExternalURL;
  bridge.webDir = executableDir();
  auto url = startBridge(bridge);
  if (!url) return std::unexpected(url.error());
  syncTrayFlag(bridge);

  std::cout << *url << std::endl;
  signals.Wait();

  disconnectVPNQuick();
  if (auto p = activePoller()) p->stop();
  std::cout.flush();
  // The quit sequence ends the process here, with the server still running.
  std::_Exit(0);
}

}  // namespace
}  // namespace ui

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--headless" || a == "-headless") {
      headless = true;
    } else {
      std::cerr << "ui: неизвестный флаг " << a << "\n";
      return 2;
    }
  }
  if (!headless) {
    std::cerr << "ui: окно и значок в трее в этой сборке недоступны; запустите с --headless\n";
    return 1;
  }
  auto r = ui::runHeadless();
  if (!r) {
    std::cerr << "ui: " << r.error().text() << "\n";
    return 1;
  }
  return 0;
}
