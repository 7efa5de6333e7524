// The quit sequence: whoever asks (the tray's "Выход", the window's close button, the
// end of the window's loop, SIGINT or SIGTERM), it runs once, drops the VPN, stops the
// program's own work and ends the process within a hard deadline.

#include <atomic>
#include <memory>
#include <thread>

#include "cmd/ui/bridge.hpp"
#include "cmd/ui/shell.hpp"
#include "internal/base/channel.hpp"
#include "internal/platform/process.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuitDisconnectWait = 1200ms;
constexpr auto kQuitDeadline = 2s;
// WebKitGTK's helpers: WebKitWebProcess, WebKitNetworkProcess and the like.
constexpr std::string_view kWebViewProcessPrefix = "WebKit";

std::atomic<bool> quitLatch{false};

}  // namespace

void requestQuit() {
  if (quitLatch.exchange(true)) return;
  // Whichever of the two reaches its end first ends the process; the other is cut off.
  std::thread([] {
    std::this_thread::sleep_for(kQuitDeadline);
    killOwnWebViews();
    platform::ExitNow(0);
  }).detach();
  std::thread([] {
    disconnectVPNQuick();
    if (auto poller = activePoller()) poller->stop();
    quitUIWindow();
    closeEdgeTree();
    killOwnWebViews();
    std::this_thread::sleep_for(150ms);
    std::thread(trayQuit).detach();
    std::this_thread::sleep_for(100ms);
    platform::ExitNow(0);
  }).detach();
}

// When the time runs out the request goes on in the background until the process ends.
void disconnectVPNQuick() {
  if (!quitDisconnect) return;
  auto done = std::make_shared<base::Channel<bool>>(1);
  std::thread([done] {
    quitDisconnect();
    done->TrySend(true);
  }).detach();
  (void)done->ReceiveUntil(std::chrono::steady_clock::now() + kQuitDisconnectWait);
}

void killTree(int pid) { platform::KillTree(pid); }

// The helpers are this process's descendants; another program's web views descend
// from that program, so they stay.
void killOwnWebViews() { platform::KillOwnDescendantsNamed(kWebViewProcessPrefix); }

}  // namespace ui
