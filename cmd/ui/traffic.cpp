/*
 * Polls the engine's connection totals on a background thread and turns successive readings into
 * bytes-per-second rates. start launches loop once. loop fetches with the current secret, computes
 * rates against the previous good reading, publishes them under mu and sleeps on stopCv. stop and
 * the destructor end it. snapshot and the HTTP handler read the figures under a shared lock.
 */
#include "cmd/ui/traffic.hpp"

#include "cmd/ui/json_body.hpp"
#include "cmd/ui/outside_http.hpp"

namespace ui {

std::optional<ConnTotals> fetchConnTotals(const std::string& url, std::chrono::milliseconds timeout,
                                          const std::string& secret) {
  // The same timeout is passed for both of the client's durations.
  HttpClient client(timeout, timeout);
  std::vector<std::string> headers;
  if (!secret.empty()) headers.push_back("Authorization: " + core::engine::BearerFor(secret));
  auto reply = client.Get(url, headers);
  if (!reply) return std::nullopt;
  core::engine::ConnectionsReply totals;
  // Only a failed request or a body decodeFirst cannot read gives nullopt; the HTTP status is not
  // checked.
  if (!decodeFirst(reply->body, totals)) return std::nullopt;
  return ConnTotals{totals.uploadTotal, totals.downloadTotal};
}

trafficPoller::~trafficPoller() {
  stop();
  // The thread captures this, so it must be joined before the members are destroyed.
  if (task_.joinable()) task_.join();
}

void trafficPoller::start() {
  std::lock_guard lock(stopMu);
  if (started || stopClosed) return;
  started = true;
  // Checking stopClosed under the same lock that stop takes means a poller stopped before start
  // never gets a thread.
  task_ = std::thread([this] { loop(); });
}

void trafficPoller::stop() {
  {
    std::lock_guard lock(stopMu);
    stopClosed = true;
  }
  stopCv.notify_all();
}

bool trafficPoller::stopRequested() {
  std::lock_guard lock(stopMu);
  return stopClosed;
}

bool trafficPoller::sleep(std::chrono::milliseconds d) {
  std::unique_lock lock(stopMu);
  // The predicate makes a stop that came before the wait return at once, and wait_for returns the
  // predicate's value: true when stopped.
  return stopCv.wait_for(lock, d, [this] { return stopClosed; });
}

void trafficPoller::setSecret(std::string s) {
  std::unique_lock lock(mu);
  secret = std::move(s);
}

trafficPoller::Snapshot trafficPoller::snapshot() const {
  std::shared_lock lock(mu);
  return {upBps, downBps, upTotal, downTotal, connected};
}

void trafficPoller::loop() {
  bool prevOK = false;
  Clock::time_point lastAt{};
  std::int64_t lastUp = 0;
  std::int64_t lastDown = 0;
  for (;;) {
    if (stopRequested()) return;
    std::string key;
    {
      std::shared_lock lock(mu);
      // Copied under the lock so the fetch, which may take up to the timeout, does not hold mu.
      key = secret;
    }
    auto totals = fetchConnTotals(opts_.url, opts_.timeout, key);
    bool ok = totals.has_value();
    if (ok) {
      Clock::time_point at = opts_.now();
      std::int64_t up = 0;
      std::int64_t down = 0;
      if (prevOK) {
        double secs = std::chrono::duration<double>(at - lastAt).count();
        if (secs > 0) {
          // A total below the last one means the engine restarted: rate 0 this time.
          auto rate = [secs](std::int64_t now, std::int64_t before) -> std::int64_t {
            // Example: totals of 1000 then 3000 bytes one second apart give 2000 B/s.
            return now >= before ? static_cast<std::int64_t>(static_cast<double>(now - before) / secs)
                                 : 0;
          };
          up = rate(totals->up, lastUp);
          down = rate(totals->down, lastDown);
        }
      }
      {
        std::unique_lock lock(mu);
        upBps = up;
        downBps = down;
        upTotal = totals->up;
        downTotal = totals->down;
        connected = true;
      }
      lastAt = at;
      lastUp = totals->up;
      lastDown = totals->down;
    } else {
      // A failed reading zeroes the rates but keeps the last totals.
      std::unique_lock lock(mu);
      upBps = 0;
      downBps = 0;
      connected = false;
    }
    if (sleep(opts_.interval)) return;
    // prevOK is updated only after the wait, so the first good reading after a failure has no
    // previous one and its rate is 0.
    prevOK = ok;
  }
}

}  // namespace ui

#include <nlohmann/json.hpp>

#include "cmd/ui/bridge.hpp"

namespace ui {

void Bridge::handleTraffic(const ApiRequest&, Writer& w) {
  // Without a poller only zero rates are sent; totals and connected are left out.
  if (!traffic) return writeJSON(w, nlohmann::json{{"uplinkBps", 0}, {"downlinkBps", 0}});
  auto s = traffic->snapshot();
  writeJSON(w, nlohmann::json{{"uplinkBps", s.upBps},
                              {"downlinkBps", s.downBps},
                              {"uplinkTotal", s.upTotal},
                              {"downlinkTotal", s.downTotal},
                              {"connected", s.connected}});
}

}  // namespace ui
