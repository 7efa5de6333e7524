#include "internal/tun/supervisor.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/core/settings.hpp"
#include "tests/support/private_machine.hpp"

namespace tun {

// Reaches the fields the connect sequence will set, to stage states for the tests.
class SupervisorTestPeer {
 public:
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
  ASSERT_TRUE(core::SaveSettings(s));
  auto st = sup_->Status();
  EXPECT_EQ(st.maskId, "auto") << "an empty choice reads as automatic";
  EXPECT_EQ(st.protocol, "rv");
}

TEST_F(SupervisorTest, SinceSurvivesErrorsAndReconnectsUntilDisconnected) {
  sup_->setState(ipc::StateConnecting);
  EXPECT_EQ(sup_->Status().since, 1'700'000'000);
  SupervisorTestPeer::SetIP(*sup_, "203.0.113.7");
  Advance(seconds(30));
  sup_->failConnect("Не удалось запустить VPN.");
  auto failed = sup_->Status();
  EXPECT_EQ(failed.state, "error");
  EXPECT_EQ(failed.errMsg, "Не удалось запустить VPN.");
  EXPECT_EQ(failed.ip, "203.0.113.7");
  EXPECT_EQ(failed.since, 1'700'000'000);

  sup_->setState(ipc::StateConnecting);
  EXPECT_EQ(sup_->Status().errMsg, "");
  EXPECT_EQ(sup_->Status().since, 1'700'000'000) << "the first connecting is kept";
  EXPECT_EQ(sup_->connectStartedAt(), now_.load()) << "the latest connecting is tracked";

  sup_->setState(ipc::StateDisconnected);
  auto off = sup_->Status();
  EXPECT_EQ(off.since, 0);
  EXPECT_EQ(off.ip, "");
  EXPECT_EQ(sup_->connectStartedAt(), std::nullopt);
}

TEST_F(SupervisorTest, SecretIsReportedOnlyWhileConnected) {
  SupervisorTestPeer::SetSecret(*sup_, "s3cret");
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
  EXPECT_EQ(fast.queue->Receive()->state, "disconnected") << "first event without a change";
  // The slow one never reads while 12 changes happen; the fast one reads each.
  for (int i = 0; i < 12; ++i) {
    auto want = i % 2 == 0 ? ipc::StateConnecting : ipc::StateError;
    sup_->setState(want);
    auto got = fast.queue->Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->state, want);
  }
  slow.cancel();
  slow.cancel();  // harmless
  std::vector<ipc::Status> slow_got;
  while (auto st = slow.queue->Receive()) slow_got.push_back(*st);
  ASSERT_EQ(slow_got.size(), kSubscriberQueue) << "kept the first 8, dropped the rest";
  EXPECT_EQ(slow_got.front().state, "disconnected");
  EXPECT_EQ(slow_got.back().state, "connecting");  // the 7th change

  // A cancelled queue is no longer fed; the other still is.
  sup_->setState(ipc::StateDisconnected);
  EXPECT_EQ(fast.queue->Receive()->state, "disconnected");
  fast.cancel();
  EXPECT_EQ(fast.queue->Receive(), std::nullopt);
}

TEST_F(SupervisorTest, UserDisconnectMark) {
  EXPECT_FALSE(sup_->isUserDisconnected());
  sup_->markUserDisconnect();
  EXPECT_TRUE(sup_->isUserDisconnected());
  sup_->markConnectStart();
  EXPECT_FALSE(sup_->isUserDisconnected());
  EXPECT_EQ(sup_->dir(), testsupport::PrivateDataDir());
  sup_->Dir = "/elsewhere";
  EXPECT_EQ(sup_->dir(), "/elsewhere");
}

}  // namespace
}  // namespace tun
