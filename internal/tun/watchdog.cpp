// Keeping the tunnel alive: the engine-death handler, reconnection with back-off, and
// the watchdog that ends hung connects and probes the tunnel.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/base/build_values.hpp"
#include "internal/base/dev_override.hpp"
#include "internal/core/engine.hpp"
#include "internal/core/http_get.hpp"
#include "internal/core/settings.hpp"
#include "internal/platform/files.hpp"
#include "internal/tun/connect_config.hpp"
#include "internal/tun/supervisor.hpp"

namespace tun {
namespace {

// These texts become errMsg; the reconnect test compares against kMsgLost word for word.
constexpr const char* kMsgDiedKillSwitch = "Соединение прервано. Kill Switch активен. Переподключаюсь…";
constexpr const char* kMsgDied = "Соединение прервано. Переподключаюсь…";
constexpr const char* kMsgLost = "Соединение потеряно. Нажмите для повторного подключения.";

}  // namespace

void Supervisor::afterDied(const Engine& engine) {
  // Blocks until the engine's waiter task has reported the exit.
  engine.exited.wait();
  std::string d = dir();
  // The active config file is removed only when a directory is known, and a failed removal is
  // ignored.
  if (!d.empty()) (void)platform::RemoveFile(d + "/" + std::string(core::engine::kActiveConfigFile));
  {
    std::lock_guard lock(mu);
    // sbCmd is cleared only if it still points at this engine, so a newer engine started meanwhile
    // stays recorded.
    if (sbCmd && sbCmd->proc == engine.proc) sbCmd = nullptr;
  }
  // The session is stored before the user-disconnect check, so a user's stop also records the
  // session's traffic.
  saveAndClearSession();
  if (isUserDisconnected()) return;  // the user's stop has reported "disconnected"
  // With the kill switch on, the firewall is left engaged while reconnecting; otherwise it is
  // disengaged first.
  if (core::GetSettings().KillSwitch) {
    setErr(ipc::StateError, kMsgDiedKillSwitch);
  } else {
    if (Firewall) (void)Firewall->Disengage();
    setErr(ipc::StateError, kMsgDied);
  }
  scheduleReconnect();
}

void Supervisor::scheduleReconnect() {
  std::chrono::milliseconds delay{};
  {
    std::lock_guard lock(rmu);
    if (userDisconnected || !wasConnected) return;
    // Attempts 0 to 4 take delays of 2, 4, 8, 16 and 32 s; the sixth call finds 5 and gets the -1
    // sentinel, which reports the connection lost.
    if (reconnectAttempt >= static_cast<int>(timings.reconnectDelays.size())) {
      delay = std::chrono::milliseconds(-1);
    } else {
      delay = timings.reconnectDelays[static_cast<std::size_t>(reconnectAttempt++)];
    }
  }
  if (delay.count() < 0) return setErr(ipc::StateError, kMsgLost);
  // Connecting is set before the wait, which also restarts the watchdog's connect timer.
  setState(ipc::StateConnecting);
  spawn([delay](Supervisor& s) {
    std::this_thread::sleep_for(delay);
    // Checked again after the sleep, since the user may have stopped during the delay.
    if (s.isUserDisconnected()) return;
    if (s.getState() != ipc::StateConnected) s.start();
  });
}

void Supervisor::reconnectNow() {
  bool user;
  {
    std::lock_guard lock(rmu);
    user = userDisconnected;
    // Resetting the count gives a tunnel found dead a fresh series of back-off delays.
    reconnectAttempt = 0;
  }
  if (user) return;
  setState(ipc::StateConnecting);
  spawn([](Supervisor& s) { s.start(); });
}

bool Supervisor::tunnelAlive() {
  std::string url = base::DevOverride("RAVIK_URL_TUNNEL_PROBE").value_or(std::string(base::kTunnelProbeURL));
  auto reply = core::HttpGet(url, {.timeout = std::chrono::seconds(5),
                                   .connect_timeout = std::chrono::seconds(4)});
  if (!reply) return false;
  // A reply of 200 or 204 counts as alive; any other status, or no reply at all, counts as dead.
  return reply->status == 204 || reply->status == 200;
}

void Supervisor::Watchdog(const std::stop_token& stop) {
  using Steady = std::chrono::steady_clock;
  auto previousTick = Steady::now();
  std::optional<Steady::time_point> previousProbe;
  int failed = 0;
  auto nextTick = Steady::now() + timings.watchdogTick;
  std::mutex m;
  std::condition_variable_any cv;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(m);
      cv.wait_until(lock, stop, nextTick, [] { return false; });  // wakes early only to stop
    }
    if (stop.stop_requested()) return;
    auto now = Steady::now();
    nextTick = now + timings.watchdogTick;  // ticks missed during a probe are not made up
    // A gap longer than gapLimit (25 s) means this loop did not run for that long; the probe is
    // then never skipped, and a single failure reconnects.
    auto gap = now - previousTick;
    previousTick = now;
    ipc::State st = getState();
    // The latest "connecting" is a wall-clock instant; its age is measured on that clock.
    std::optional<std::chrono::milliseconds> sinceConnecting;
    if (auto started = connectStartedAt()) {
      // connSt comes from now_, so its age is measured with the same clock.
      sinceConnecting = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - *started);
    }

    if (st == ipc::StateConnecting) {
      // A connect older than connectLimit (40 s) kills the engine and fails with the start error.
      if (sinceConnecting && *sinceConnecting > timings.connectLimit) {
        killSingbox();
        failConnect(kMsgStartFailed);
      }
      failed = 0;
    } else if (st == ipc::StateConnected) {
      bool shortGap = gap <= timings.gapLimit;
      // The probe is skipped within probeGrace (12 s) of the latest connecting or within
      // probeEvery (10 s) of the last probe, but only when the gap is short.
      bool tooSoon = (sinceConnecting && *sinceConnecting < timings.probeGrace) ||
                     (previousProbe && now - *previousProbe < timings.probeEvery);
      if (shortGap && tooSoon) continue;
      previousProbe = now;
      if (tunnelAlive()) {
        failed = 0;
      } else if (shortGap && failed + 1 < 2) {
        ++failed;
      } else {
        reconnectNow();
        failed = 0;
      }
    } else {
      failed = 0;
    }
  }
}

}  // namespace tun
