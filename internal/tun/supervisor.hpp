#pragma once
// The one owner of the tunnel's state in the service: the connection state and its
// timestamps, the engine process, reconnection and session bookkeeping, and the
// fan-out of every status change to subscribers.
//
// Locks: mu, rmu and subMu are each taken alone, never nested, and none is held while
// calling out of the supervisor (except subMu around the non-blocking offers of a
// broadcast). startMu is held for a whole connect sequence.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/base/channel.hpp"
#include "internal/base/error.hpp"
#include "internal/ipc/handler.hpp"
#include "internal/ipc/protocol.hpp"

namespace platform {
class Process;
}

namespace tun {

// A traffic filter engaged while connected. The service runs without one.
class Firewall {
 public:
  virtual ~Firewall() = default;
  virtual base::Result<void> Disengage() = 0;
  virtual base::Result<void> Engage(const std::vector<std::string>& serverIPs, bool killSwitch) = 0;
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

  // Set before use, then read-only.
  std::string Dir;
  std::string SingboxPath;
  std::shared_ptr<tun::Firewall> Firewall;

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

 private:
  explicit Supervisor(Clock clock) : now_(std::move(clock)) {}
  bool otherVpnActive() { return false; }  // detection joins with the host helpers

  Clock now_;

  std::mutex mu;
  ipc::State state{ipc::StateDisconnected};     // guarded by mu
  std::string errMsg;                           // guarded by mu
  std::string ip;                               // guarded by mu
  std::optional<TimePoint> since;               // guarded by mu; nullopt is "zero"
  std::optional<TimePoint> connSt;              // guarded by mu
  std::shared_ptr<platform::Process> sbCmd;     // guarded by mu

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
