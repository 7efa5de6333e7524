/*
 * Builds the supervisor and keeps its shared state. New wraps the system clock, and a development
 * override can scale every delay. setState and setErr change the fields guarded by mu and then
 * broadcast. A broadcast takes a Status snapshot and offers it to each subscriber queue without
 * blocking; the snapshot reads state under mu, the saved settings, and the secret under rmu only
 * while connected. Subscribe registers a queue, seeds it with the current status and returns a
 * cancel action that removes the queue and closes it once. Background work goes through spawn,
 * whose detached threads hold a shared_ptr to the supervisor.
 */
#include "internal/tun/supervisor.hpp"

#include <cstdlib>
#include <thread>

#include "internal/base/dev_override.hpp"
#include "internal/core/masks.hpp"
#include "internal/core/settings.hpp"
#include "internal/core/state_dir.hpp"
#include "internal/tun/host.hpp"

namespace tun {

std::shared_ptr<Supervisor> Supervisor::New() {
  return NewWithClockForTesting([] { return std::chrono::system_clock::now(); });
}

std::shared_ptr<Supervisor> Supervisor::NewWithClockForTesting(Clock clock) {
  // The constructor is private, so make_shared cannot reach it; the object must still be owned by
  // a shared_ptr because spawn and Subscribe call shared_from_this.
  auto sup = std::shared_ptr<Supervisor>(new Supervisor(std::move(clock)));
  if (auto scale = base::DevOverride("RAVIK_TIME_SCALE")) {
    // atof yields 0 for text that is not a number, and Scaled returns the timings unchanged for a
    // factor of 0 or below.
    sup->timings = sup->timings.Scaled(std::atof(scale->c_str()));
  }
  return sup;
}

Timings Timings::Scaled(double factor) const {
  if (factor <= 0) return *this;
  // The result is truncated toward zero: with a factor of 0.001, readyPoll's 300 ms becomes 0 ms
  // and readyTimeout's 25000 ms becomes 25 ms.
  auto scale = [factor](ms d) { return ms(static_cast<ms::rep>(static_cast<double>(d.count()) * factor)); };
  Timings t = *this;
  // tcpProbe and sessionPollTimeout are not in this list, so they keep their unscaled values.
  for (ms* d : {&t.readyTimeout, &t.readyPoll, &t.postReady, &t.killStalePause, &t.retryPause,
                &t.watchdogTick, &t.connectLimit, &t.probeEvery, &t.probeGrace, &t.gapLimit,
                &t.sessionPoll}) {
    *d = scale(*d);
  }
  for (ms& d : t.reconnectDelays) d = scale(d);
  return t;
}

void Supervisor::spawn(std::function<void(Supervisor&)> fn) {
  // The captured shared_ptr keeps the supervisor alive for as long as the detached thread runs.
  std::thread([self = shared_from_this(), fn = std::move(fn)] { fn(*self); }).detach();
}

void Supervisor::setState(std::string_view newState) {
  {
    std::lock_guard lock(mu);
    state = std::string(newState);
    // errMsg survives only a move into error, so a message set by setErr is gone at the next
    // connecting or connected.
    if (newState != ipc::StateError) errMsg.clear();
    if (newState == ipc::StateConnecting) {
      auto t = now_();
      // since keeps the first connecting after a disconnect across errors and retries, while
      // connSt moves to every new connecting and is what the watchdog times.
      if (!since) since = t;
      connSt = t;
    }
    if (newState == ipc::StateDisconnected) {
      ip.clear();
      since.reset();
      connSt.reset();
    }
  }
  // The broadcast comes after mu is released because Status takes mu again.
  broadcast();
}

void Supervisor::setErr(std::string_view newState, std::string_view message) {
  {
    std::lock_guard lock(mu);
    state = std::string(newState);
    errMsg = std::string(message);
  }
  broadcast();
}

ipc::State Supervisor::getState() {
  std::lock_guard lock(mu);
  return state;
}

std::optional<Supervisor::TimePoint> Supervisor::connectStartedAt() {
  std::lock_guard lock(mu);
  return connSt;
}

void Supervisor::markUserDisconnect() {
  std::lock_guard lock(rmu);
  userDisconnected = true;
  reconnectAttempt = 0;
}

void Supervisor::markConnectStart() {
  std::lock_guard lock(rmu);
  userDisconnected = false;
}

bool Supervisor::isUserDisconnected() {
  std::lock_guard lock(rmu);
  return userDisconnected;
}

std::string Supervisor::dir() { return Dir.empty() ? core::StateDir() : Dir; }

ipc::Status Supervisor::Status() {
  ipc::Status st;
  {
    std::lock_guard lock(mu);
    st.state = state;
    st.errMsg = errMsg;
    st.ip = ip;
    if (since) {
      // These are whole seconds since the epoch; with since unset the field keeps its default,
      // which the tests read as 0.
      st.since = std::chrono::duration_cast<std::chrono::seconds>(since->time_since_epoch()).count();
    }
  }
  core::Settings settings = core::GetSettings();
  st.maskId = settings.SelectedMaskID.empty() ? "auto" : settings.SelectedMaskID;
  st.maskName = core::MaskName(st.maskId);
  st.protocol = settings.SelectedProtocol.empty() ? "auto" : settings.SelectedProtocol;
  // The engine secret and the other-VPN check are added only in connected state.
  if (st.state == ipc::StateConnected) {
    st.otherVpn = tun::otherVpnActive();
    std::lock_guard lock(rmu);
    st.clashSecret = clashSecret;
  }
  return st;
}

void Supervisor::broadcast() {
  ipc::Status snapshot = Status();
  std::lock_guard lock(subMu);
  for (const auto& queue : subs) queue->TrySend(snapshot);  // a full queue drops this one
}

ipc::Subscription Supervisor::Subscribe() {
  auto queue = std::make_shared<base::Channel<ipc::Status>>(kSubscriberQueue);
  {
    std::lock_guard lock(subMu);
    subs.insert(queue);
  }
  // The seed is offered after the queue is inserted, so a concurrent broadcast may reach the queue
  // before it.
  queue->TrySend(Status());
  auto self = shared_from_this();
  return {queue, [self, queue] {
            std::lock_guard lock(self->subMu);
            // On a second cancel, erase returns 0, so Close runs only once.
            if (self->subs.erase(queue) != 0) queue->Close();
          }};
}

}  // namespace tun
