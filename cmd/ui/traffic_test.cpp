#include "cmd/ui/traffic.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/base/channel.hpp"
#include "tests/support/bridge_harness.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The engine's control API, answering each reading with the next body the test queues
// (a reading waits until there is one) and checking the secret once it has one.
class EngineStandIn {
 public:
  EngineStandIn() {
    http_.server().Get("/connections", [this](const httplib::Request& req, httplib::Response& res) {
      authorizations_.TrySend(req.get_header_value("Authorization"));
      auto body = bodies_.ReceiveUntil(Clock::now() + 8s);
      if (!body) {
        res.status = 503;
        return;
      }
      if (!secret_.empty() && req.get_header_value("Authorization") != "Bearer " + secret_) {
        res.status = 401;
        res.set_content(R"({"message":"Unauthorized"})", "application/json");
        return;
      }
      res.set_content(*body, "application/json");
    });
    url_ = http_.Start() + "/connections";
  }
  // Lets a waiting reading go before the server stops.
  ~EngineStandIn() { bodies_.Close(); }

  void Answer(std::string body) { bodies_.TrySend(std::move(body)); }
  const std::string& url() const { return url_; }
  std::string secret_;
  base::Channel<std::string> authorizations_;

 private:
  base::Channel<std::string> bodies_;
  testsupport::HttpStandIn http_;
  std::string url_;
};

// A clock that moves one second per reading, so rates are exact.
trafficPoller::Options SteppedOptions(const std::string& url) {
  auto ticks = std::make_shared<std::atomic<int>>(0);
  return {.url = url,
          .timeout = 10s,
          .interval = 5ms,
          .now = [ticks] { return Clock::time_point{} + std::chrono::seconds(++*ticks); }};
}

// Waits for the poller to show `want`; returns what it showed last.
trafficPoller::Snapshot WaitFor(const trafficPoller& p, const trafficPoller::Snapshot& want) {
  trafficPoller::Snapshot s;
  for (int i = 0; i < 500; ++i) {
    s = p.snapshot();
    if (s.upBps == want.upBps && s.downBps == want.downBps && s.upTotal == want.upTotal &&
        s.downTotal == want.downTotal && s.connected == want.connected) {
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  return s;
}

std::string Show(const trafficPoller::Snapshot& s) {
  return std::to_string(s.upBps) + "/" + std::to_string(s.downBps) + " " +
         std::to_string(s.upTotal) + "/" + std::to_string(s.downTotal) +
         (s.connected ? " connected" : " off");
}

TEST(TrafficPollerTest, RatesFromSuccessiveReadings) {
  struct Step {
    const char* name;
    std::string body;
    trafficPoller::Snapshot want;
  };
  const Step steps[] = {
      {"first reading: totals, no rate", R"({"uploadTotal":1000,"downloadTotal":5000})",
       {0, 0, 1000, 5000, true}},
      {"second reading: a second's growth", R"({"uploadTotal":3000,"downloadTotal":9000,"x":1})",
       {2000, 4000, 3000, 9000, true}},
      {"engine restarted: totals went down", R"({"uploadTotal":500,"downloadTotal":100})",
       {0, 0, 500, 100, true}},
      {"then rates from the new totals", R"({"uploadTotal":1500,"downloadTotal":1100})",
       {1000, 1000, 1500, 1100, true}},
      {"engine stops answering JSON", "Bad Gateway", {0, 0, 1500, 1100, false}},
      {"back: first good reading after a failure", R"({"uploadTotal":2500,"downloadTotal":2100})",
       {0, 0, 2500, 2100, true}},
      {"absent keys read as 0", R"({})", {0, 0, 0, 0, true}},
  };
  std::unique_ptr<trafficPoller> owner;  // outlives the engine, which frees its readings
  EngineStandIn engine;
  owner = std::make_unique<trafficPoller>(SteppedOptions(engine.url()));
  trafficPoller& poller = *owner;
  poller.start();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    engine.Answer(step.body);
    EXPECT_EQ(Show(WaitFor(poller, step.want)), Show(step.want));
  }
}

TEST(TrafficPollerTest, SecretIsSentOnceKnown) {
  std::unique_ptr<trafficPoller> owner;
  EngineStandIn engine;
  engine.secret_ = "s3cret";
  owner = std::make_unique<trafficPoller>(SteppedOptions(engine.url()));
  trafficPoller& poller = *owner;
  poller.start();
  // Without the secret the engine's refusal is still a JSON object: a reading of 0.
  engine.Answer(R"({"uploadTotal":70,"downloadTotal":80})");
  EXPECT_EQ(Show(WaitFor(poller, {0, 0, 0, 0, true})), Show({0, 0, 0, 0, true}));
  EXPECT_EQ(engine.authorizations_.Receive(), "");

  poller.setSecret("s3cret");
  // Readings already on their way carry no secret; wait for one that does.
  std::optional<std::string> auth;
  do {
    engine.Answer(R"({"uploadTotal":70,"downloadTotal":80})");
    auth = engine.authorizations_.ReceiveUntil(Clock::now() + 5s);
  } while (auth && auth->empty());
  EXPECT_EQ(auth, "Bearer s3cret");
  // The readings before it were good ones of 0, so the whole total is this second's rate.
  EXPECT_EQ(Show(WaitFor(poller, {70, 80, 70, 80, true})), Show({70, 80, 70, 80, true}));
}

TEST(TrafficPollerTest, EngineNotRunning) {
  // A port nobody listens on: every reading fails, the figures stay at zero.
  testsupport::HttpStandIn closed;
  std::string url = closed.Start() + "/connections";
  closed.server().stop();
  trafficPoller poller({.url = url, .interval = 5ms});
  poller.start();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Show(poller.snapshot()), Show({0, 0, 0, 0, false}));
}

TEST(TrafficPollerTest, StopTwiceOrBeforeStart) {
  trafficPoller early({.url = "http://127.0.0.1:1/connections"});
  early.stop();
  early.stop();
  early.start();  // stopped for good: no loop starts

  trafficPoller running({.url = "http://127.0.0.1:1/connections", .interval = 5ms});
  running.start();
  auto t0 = Clock::now();
  running.stop();
  running.stop();
  EXPECT_LT(Clock::now() - t0, 1s);
}

}  // namespace
}  // namespace ui
