// Session accounting: the engine's byte counters, read while connected and handed to
// the statistics store when the session ends.

#include <thread>

#include "internal/core/engine.hpp"
#include "internal/core/http_get.hpp"
#include "internal/core/sessions.hpp"
#include "internal/platform/files.hpp"
#include "internal/tun/supervisor.hpp"

namespace tun {

void Supervisor::onConnectedSession() {
  std::lock_guard lock(rmu);
  wasConnected = true;
  reconnectAttempt = 0;
  sessionStart = now_();
  sessUp = 0;
  sessDown = 0;
}

void Supervisor::pollSessionTraffic() {
  std::string secret;
  {
    std::lock_guard lock(rmu);
    secret = clashSecret;
  }
  core::HttpGetOptions opts{.timeout = timings.sessionPollTimeout};
  if (!secret.empty()) opts.headers.push_back("Authorization: " + core::engine::BearerFor(secret));
  const std::string url = "http://" + std::string(core::engine::kControlAddress) +
                          std::string(core::engine::kConnectionsPath);
  for (;;) {
    std::this_thread::sleep_for(timings.sessionPoll);
    if (getState() != ipc::StateConnected) return;
    auto reply = core::HttpGet(url, opts);
    if (!reply) continue;
    core::engine::ConnectionsReply totals;
    // The status is not looked at; a body that is not a JSON object skips this reading.
    if (!json::Decode(reply->body, totals)) continue;
    std::lock_guard lock(rmu);
    sessUp = totals.uploadTotal;
    sessDown = totals.downloadTotal;
  }
}

void Supervisor::saveAndClearSession() {
  std::optional<TimePoint> start;
  std::int64_t up = 0;
  std::int64_t down = 0;
  {
    std::lock_guard lock(rmu);
    start = std::exchange(sessionStart, std::nullopt);
    up = std::exchange(sessUp, 0);
    down = std::exchange(sessDown, 0);
  }
  if (!start) return;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now_() - *start).count();
  base::ZonedTime started{std::chrono::time_point_cast<std::chrono::nanoseconds>(*start),
                          static_cast<std::int32_t>(platform::ToLocalTime(*start).utc_offset_seconds)};
  core::AppendSession(started, seconds, up, down);
}

}  // namespace tun
