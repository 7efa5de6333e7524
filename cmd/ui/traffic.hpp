#pragma once
// Live upload and download rates of the running VPN engine, read once a second from
// its control API and turned into bytes per second. The service hands the API's secret
// over in its status; /api/status passes it here.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "internal/core/engine.hpp"

namespace ui {

class trafficPoller {
 public:
  using Clock = std::chrono::steady_clock;
  struct Options {
    std::string url = "http://" + std::string(core::engine::kControlAddress) +
                      std::string(core::engine::kConnectionsPath);
    std::chrono::milliseconds timeout{3000};   // per reading
    std::chrono::milliseconds interval{1000};  // wait between readings
    // The clock that times the readings; tests step it.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  struct Snapshot {
    std::int64_t upBps = 0;
    std::int64_t downBps = 0;
    std::int64_t upTotal = 0;
    std::int64_t downTotal = 0;
    bool connected = false;
  };

  explicit trafficPoller(Options opts) : opts_(std::move(opts)) {}
  trafficPoller(const trafficPoller&) = delete;
  trafficPoller& operator=(const trafficPoller&) = delete;
  // Stops the loop and waits for it (at most one reading's time-out).
  ~trafficPoller();

  // Runs the loop on a task of its own. Does nothing once stop was called.
  void start();
  // Ends the loop at its next check. Safe to call any number of times, before start too.
  void stop();
  void setSecret(std::string secret);
  Snapshot snapshot() const;

 private:
  void loop();
  // Waits `d` or until stop; true when stop was requested.
  bool sleep(std::chrono::milliseconds d);
  bool stopRequested();

  const Options opts_;

  mutable std::shared_mutex mu;
  std::int64_t upBps = 0;      // guarded by mu
  std::int64_t downBps = 0;    // guarded by mu
  std::int64_t upTotal = 0;    // guarded by mu
  std::int64_t downTotal = 0;  // guarded by mu
  bool connected = false;      // guarded by mu
  std::string secret;          // guarded by mu; lives only in memory

  // The stop signal: closed at most once, by stop.
  std::mutex stopMu;
  std::condition_variable stopCv;
  bool stopClosed = false;  // guarded by stopMu
  bool started = false;     // guarded by stopMu
  std::thread task_;
};

// One reading of the engine's totals: (upload, download), or nullopt when the engine
// did not answer with a JSON object. The reply's status is not examined.
struct ConnTotals {
  std::int64_t up = 0;
  std::int64_t down = 0;
};
std::optional<ConnTotals> fetchConnTotals(const std::string& url, std::chrono::milliseconds timeout,
                                          const std::string& secret);

}  // namespace ui
