#pragma once
// The one owner of the tunnel's state in the service: the connection state and its
// timestamps, the engine process, reconnection and session bookkeeping, and the
// fan-out of every status change to subscribers.
//
// Locks: mu, rmu and subMu are each taken alone, never nested, and none is held while
// calling out of the supervisor (except subMu around the non-blocking offers of a
// broadcast). startMu is held for a whole connect sequence.

#include <chrono>
#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/base/channel.hpp"
#include "internal/base/error.hpp"
#include "internal/ipc/handler.hpp"
#include "internal/core/config_fetch.hpp"
#include "internal/ipc/protocol.hpp"
#include "internal/platform/process.hpp"

namespace tun {

// A traffic filter engaged while connected. The service runs without one.
class Firewall {
 public:
  virtual ~Firewall() = default;
  virtual base::Result<void> Disengage() = 0;
  virtual base::Result<void> Engage(const std::vector<std::string>& serverIPs, bool killSwitch) = 0;
};

// One launched engine: the process and the report of its exit, which its waiter task
// delivers once and every interested party can await.
struct Engine {
  std::shared_ptr<platform::Process> proc;
  std::shared_future<platform::ExitResult> exited;
};

// Every delay and limit of the connect sequence, the watchdog and the session poller.
// Development builds may scale them all with RAVIK_TIME_SCALE (tests only).
struct Timings {
  using ms = std::chrono::milliseconds;
  ms readyTimeout{25000};
  ms readyPoll{300};
  ms postReady{2000};
  ms killStalePause{400};
  ms retryPause{500};
  ms tcpProbe{200};
  std::array<ms, 5> reconnectDelays{ms(2000), ms(4000), ms(8000), ms(16000), ms(32000)};
  ms watchdogTick{5000};
  ms connectLimit{40000};
  ms probeEvery{10000};
  ms probeGrace{12000};
  ms gapLimit{25000};
  ms sessionPoll{2000};
  ms sessionPollTimeout{3000};

  Timings Scaled(double factor) const;
};

// Subscribers' queues hold at most this many unread snapshots; later ones are
// dropped for that subscriber only.
inline constexpr std::size_t kSubscriberQueue = 8;

class Supervisor : public std::enable_shared_from_this<Supervisor> {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using TimePoint = std::chrono::system_clock::time_point;

  // A supervisor in state "disconnected" with no subscribers; Dir, SingboxPath and
  // Firewall unset.
  static std::shared_ptr<Supervisor> New();
  static std::shared_ptr<Supervisor> NewWithClockForTesting(Clock clock);

  // A snapshot of the state with the saved mask and protocol choice; safe from any
  // thread.
  ipc::Status Status();
  // A queue that receives the current status at once and then every change.
  ipc::Subscription Subscribe();

  // Saves the choices and starts a connect sequence in its own task; never fails.
  base::Result<void> Connect(const ipc::ConnectArgs& args);
  // Moves to another server (connecting if disconnected); never fails.
  base::Result<void> Switch(const ipc::SwitchArgs& args);
  // The user's stop: no automatic reconnection until the next Connect or Switch.
  base::Result<void> Disconnect();
  // The service's stop; the same as Disconnect.
  void Shutdown();
  // Ends hung connects and reconnects a tunnel that stops passing traffic. Runs until
  // `stop` is requested (the service runs it for its whole life).
  void Watchdog(const std::stop_token& stop);

  // Set before use, then read-only.
  std::string Dir;
  std::string SingboxPath;
  std::shared_ptr<tun::Firewall> Firewall;
  // Where the configuration comes from, and the delays; replaceable for tests.
  std::function<base::Result<core::FetchedConfig>()> fetchConfig = core::FetchVPNConfig;
  Timings timings;

  // --- state changes and queries, for the connect sequence and the watchdog ---
  void setState(std::string_view state);
  void setErr(std::string_view state, std::string_view message);
  void failConnect(std::string_view message) { setErr(ipc::StateError, message); }
  ipc::State getState();
  std::optional<TimePoint> connectStartedAt();
  void markUserDisconnect();
  void markConnectStart();
  bool isUserDisconnected();
  std::string dir();
  void broadcast();

  // --- the connect sequence and the engine process ---
  void start();
  void stop();
  void killSingbox();
  std::string singboxPath();

  // --- watchdog and reconnection ---
  void afterDied(const Engine& engine);
  void scheduleReconnect();
  void reconnectNow();
  bool tunnelAlive();

  // --- session accounting ---
  void onConnectedSession();
  void pollSessionTraffic();
  void saveAndClearSession();

 private:
  explicit Supervisor(Clock clock) : now_(std::move(clock)) {}
  enum class Readiness { Ready, Exited, TimedOut };
  Readiness waitReady(const Engine& engine, std::chrono::milliseconds timeout);
  void setServerIPs(std::vector<std::string> ips);
  // Runs `fn` in a task of its own that keeps the supervisor alive.
  void spawn(std::function<void(Supervisor&)> fn);

  Clock now_;

  std::mutex mu;
  ipc::State state{ipc::StateDisconnected};     // guarded by mu
  std::string errMsg;                           // guarded by mu
  std::string ip;                               // guarded by mu
  std::optional<TimePoint> since;               // guarded by mu; nullopt is "zero"
  std::optional<TimePoint> connSt;              // guarded by mu
  std::shared_ptr<Engine> sbCmd;                // guarded by mu

  std::mutex startMu;

  std::mutex rmu;
  int reconnectAttempt = 0;                     // guarded by rmu
  bool userDisconnected = false;                // guarded by rmu
  bool wasConnected = false;                    // guarded by rmu
  std::optional<TimePoint> sessionStart;        // guarded by rmu
  std::int64_t sessUp = 0;                      // guarded by rmu
  std::int64_t sessDown = 0;                    // guarded by rmu
  std::string clashSecret;                      // guarded by rmu
  std::vector<std::string> curServerIPs;        // guarded by rmu

  std::mutex subMu;
  std::set<std::shared_ptr<base::Channel<ipc::Status>>> subs;  // guarded by subMu

  friend class SupervisorTestPeer;
};

}  // namespace tun
