/*
 * Tests the supervisor's status reporting, its timestamps, the subscriber fan-out and the
 * user-disconnect flag against a settable clock. The same file then tests the configuration
 * parsers, the other-VPN detector and the reconnection limit. SupervisorTestPeer is a friend of
 * Supervisor and writes ip and clashSecret directly, so states can be staged without a real
 * connect. Each SupervisorTest starts with a private data directory and reset settings, so the
 * saved choices read as the defaults.
 */
#include "internal/tun/supervisor.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/core/settings.hpp"
#include "internal/tun/connect_config.hpp"
#include "internal/tun/host.hpp"
#include "tests/support/private_machine.hpp"

namespace tun {

// Reaches the fields the connect sequence will set, to stage states for the tests.
class SupervisorTestPeer {
 public:
  // Takes the same lock as the production code that guards the field.
  static void SetIP(Supervisor& s, std::string ip) {
    std::lock_guard lock(s.mu);
    s.ip = std::move(ip);
  }
  static void SetSecret(Supervisor& s, std::string secret) {
    std::lock_guard lock(s.rmu);
    s.clashSecret = std::move(secret);
  }
};

namespace {

using namespace std::chrono;

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::PrivateDataDir();
    core::ResetSettingsForTesting();
    // The supervisor's clock reads now_, which only Advance moves; it starts at 1'700'000'000 s,
    // so since can be checked as that exact number.
    sup_ = Supervisor::NewWithClockForTesting([this] { return now_.load(); });
  }
  void Advance(seconds s) { now_ = now_.load() + s; }

  std::atomic<system_clock::time_point> now_{system_clock::time_point(seconds(1'700'000'000))};
  std::shared_ptr<Supervisor> sup_;
};

TEST_F(SupervisorTest, NewSupervisorReportsTheSavedChoice) {
  EXPECT_EQ(sup_->Status(), (ipc::Status{.state = "disconnected", .maskId = "auto",
                                         .maskName = "Авто", .protocol = "auto"}));
  core::Settings s = core::DefaultSettings();
  s.SelectedMaskID = "";
  s.SelectedProtocol = "rv";
  // Status calls GetSettings on every call, so the saved choice shows up in the next snapshot
  // without a broadcast.
  ASSERT_TRUE(core::SaveSettings(s));
  auto st = sup_->Status();
  EXPECT_EQ(st.maskId, "auto") << "an empty choice reads as automatic";
  EXPECT_EQ(st.protocol, "rv");
}

TEST_F(SupervisorTest, SinceSurvivesErrorsAndReconnectsUntilDisconnected) {
  sup_->setState(ipc::StateConnecting);
  EXPECT_EQ(sup_->Status().since, 1'700'000'000);
  SupervisorTestPeer::SetIP(*sup_, "203.0.113.7");
  // After 30 s, failConnect changes state and message but keeps ip and since.
  Advance(seconds(30));
  sup_->failConnect("Не удалось запустить VPN.");
  auto failed = sup_->Status();
  EXPECT_EQ(failed.state, "error");
  EXPECT_EQ(failed.errMsg, "Не удалось запустить VPN.");
  EXPECT_EQ(failed.ip, "203.0.113.7");
  EXPECT_EQ(failed.since, 1'700'000'000);

  // A second connecting leaves since at 1'700'000'000 and moves connectStartedAt to 1'700'000'030.
  sup_->setState(ipc::StateConnecting);
  EXPECT_EQ(sup_->Status().errMsg, "");
  EXPECT_EQ(sup_->Status().since, 1'700'000'000) << "the first connecting is kept";
  EXPECT_EQ(sup_->connectStartedAt(), now_.load()) << "the latest connecting is tracked";

  sup_->setState(ipc::StateDisconnected);
  auto off = sup_->Status();
  // Disconnected clears since, which the snapshot reports as 0.
  EXPECT_EQ(off.since, 0);
  EXPECT_EQ(off.ip, "");
  EXPECT_EQ(sup_->connectStartedAt(), std::nullopt);
}

TEST_F(SupervisorTest, SecretIsReportedOnlyWhileConnected) {
  SupervisorTestPeer::SetSecret(*sup_, "s3cret");
  // The secret is staged but withheld in each of the three states that are not connected.
  for (auto state : {ipc::StateConnecting, ipc::StateError, ipc::StateDisconnected}) {
    sup_->setState(state);
    EXPECT_EQ(sup_->Status().clashSecret, "") << state;
  }
  sup_->setState(ipc::StateConnected);
  EXPECT_EQ(sup_->Status().clashSecret, "s3cret");
  EXPECT_FALSE(sup_->Status().otherVpn);
}

TEST_F(SupervisorTest, SlowSubscriberLosesLaterEventsWhileOthersCarryOn) {
  auto slow = sup_->Subscribe();
  auto fast = sup_->Subscribe();
  // Subscribe seeds each queue with the current status, so a queue has an event before any change.
  EXPECT_EQ(fast.queue->Receive()->state, "disconnected") << "first event without a change";
  // The slow one never reads while 12 changes happen; the fast one reads each.
  for (int i = 0; i < 12; ++i) {
    auto want = i % 2 == 0 ? ipc::StateConnecting : ipc::StateError;
    sup_->setState(want);
    auto got = fast.queue->Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->state, want);
  }
  // Cancel closes the queue; Receive still drains what was queued and then reports the end.
  slow.cancel();
  slow.cancel();  // harmless
  std::vector<ipc::Status> slow_got;
  while (auto st = slow.queue->Receive()) slow_got.push_back(*st);
  // The seed plus changes i = 0 to 6 fill the 8 slots; i = 6 is even, so the last kept state is
  // connecting, and changes 7 to 11 were dropped.
  ASSERT_EQ(slow_got.size(), kSubscriberQueue) << "kept the first 8, dropped the rest";
  EXPECT_EQ(slow_got.front().state, "disconnected");
  EXPECT_EQ(slow_got.back().state, "connecting");  // the 7th change

  // A cancelled queue is no longer fed; the other still is.
  sup_->setState(ipc::StateDisconnected);
  EXPECT_EQ(fast.queue->Receive()->state, "disconnected");
  fast.cancel();
  // An empty, cancelled queue returns nullopt at once instead of blocking.
  EXPECT_EQ(fast.queue->Receive(), std::nullopt);
}

TEST_F(SupervisorTest, UserDisconnectMark) {
  EXPECT_FALSE(sup_->isUserDisconnected());
  sup_->markUserDisconnect();
  EXPECT_TRUE(sup_->isUserDisconnected());
  sup_->markConnectStart();
  EXPECT_FALSE(sup_->isUserDisconnected());
  // With Dir empty, dir falls back to the state directory, which here is the private data
  // directory.
  EXPECT_EQ(sup_->dir(), testsupport::PrivateDataDir());
  sup_->Dir = "/elsewhere";
  EXPECT_EQ(sup_->dir(), "/elsewhere");
}

}  // namespace
}  // namespace tun

namespace tun {
namespace {

TEST(ConnectConfigTest, ServerAddressesAndSecretFromTheDocument) {
  struct Case {
    const char* doc;
    std::vector<std::string> ips;
    const char* secret;
  };
  const Case cases[] = {
      {R"({"outbounds":[{"type":"vless","server":"1.1.1.1"},{"type":"anytls","server":"2.2.2.2"},)"
       R"({"type":"hysteria2","server":"3.3.3.3"},{"type":"vless","server":"1.1.1.1"},)"
       R"({"type":"vless","server":""},{"type":"direct"}],"experimental":{"clash_api":{"secret":"s"}}})",
       {"1.1.1.1", "3.3.3.3"}, "s"},
      {R"({"outbounds":[{"type":"anytls","server":"2.2.2.2"}]})", {}, ""},
      {R"({"outbounds":"x","experimental":{"clash_api":{}}})", {}, ""},
      {"not json", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(serverIPsFromConfig(c.doc), c.ips);
    EXPECT_EQ(clashSecretFromConfig(c.doc), c.secret);
  }
}

TEST(HostTest, OtherVpnDetection) {
  using platform::NetInterface;
  struct Case {
    const char* name;
    NetInterface iface;
    bool other;
  };
  const Case cases[] = {
      {"up, VPN in the name in any case", {"MyVPN0", "", true, false, false}, true},
      {"same but down", {"MyVPN0", "", false, false, false}, false},
      {"marker in the driver", {"eth7", "wireguard", true, false, true}, true},
      {"our own tunnel", {"RAVIK-TUN", "tun", true, true, true}, false},
      {"tunnel type with an address", {"tun3", "", true, true, true}, true},
      {"tunnel type without an address", {"tun3", "", true, true, false}, false},
      {"plain ethernet", {"eth0", "virtio_net", true, false, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case passes a list holding just that one interface.
    EXPECT_EQ(detectOtherVpn({c.iface}), c.other);
  }
}

// Reconnections run out after five without a successful connect in between.
TEST(ReconnectTest, FiveReconnectionsThenTheConnectionIsLost) {
  testsupport::PrivateDataDir();
  auto sup = Supervisor::New();
  // With the factor 0.001, the reconnect delays become 2, 4, 8, 16 and 32 ms, so the five runs
  // finish quickly.
  sup->timings = Timings{}.Scaled(0.001);
  // Every fetch fails, so each spawned start ends in the configuration error the loop below waits
  // for.
  sup->fetchConfig = [] { return base::Result<core::FetchedConfig>(base::Fail("offline")); };
  // This sets wasConnected, without which scheduleReconnect returns at once, and resets
  // reconnectAttempt to 0.
  sup->onConnectedSession();  // once connected since the service started
  auto sub = sup->Subscribe();
  for (int i = 0; i < 5; ++i) {
    sup->scheduleReconnect();
    // Each scheduled reconnection runs a sequence, which fails offline.
    std::optional<ipc::Status> st;
    // Each attempt gets up to 10 s to report the configuration error; the other events before it
    // are skipped.
    while ((st = sub.queue->ReceiveUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10))) &&
           st->errMsg != "Не удалось получить конфигурацию. Проверьте интернет.") {
    }
    ASSERT_TRUE(st) << "reconnection " << i << " did not run";
  }
  // The sixth call finds reconnectAttempt at 5, the size of reconnectDelays, so it only reports
  // the lost connection.
  sup->scheduleReconnect();
  std::optional<ipc::Status> last;
  // Reads until 200 ms pass with no event; the last event must be the lost-connection error.
  while (auto st = sub.queue->ReceiveUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) {
    last = st;
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->state, "error");
  EXPECT_EQ(last->errMsg, "Соединение потеряно. Нажмите для повторного подключения.");

  // A user's disconnect resets the count and stops further scheduling.
  sup->markUserDisconnect();
  // With userDisconnected set, scheduleReconnect returns before any state change, so nothing
  // arrives.
  sup->scheduleReconnect();
  EXPECT_FALSE(sub.queue->ReceiveUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
  sub.cancel();
}

}  // namespace
}  // namespace tun
