/*
 * Exercises Channel. A bounded channel refuses sends when it is full or closed, but it still
 * yields already-queued values after Close. Close wakes a blocked receiver with nullopt, and a
 * ReceiveUntil timeout leaves the channel open.
 */
#include "internal/base/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace base {
namespace {

TEST(ChannelTest, BoundedQueueDropsWhenFullAndDrainsAfterClose) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.TrySend(2));
  EXPECT_FALSE(ch.TrySend(3));
  ch.Close();
  ch.Close();
  EXPECT_FALSE(ch.TrySend(4));
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_EQ(ch.Receive(), 2);
  EXPECT_EQ(ch.Receive(), std::nullopt);
}

TEST(ChannelTest, CloseWakesABlockedReceiver) {
  Channel<int> ch;
  std::optional<int> got = 7;
  std::thread t([&] { got = ch.Receive(); });
  // The sleep lets the thread block in Receive before Close runs. The test passes either way,
  // since Receive on a closed, empty channel returns nullopt at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ch.Close();
  t.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(ChannelTest, ReceiveUntilTimesOutWithoutClosing) {
  Channel<int> ch;
  auto got = ch.ReceiveUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
  EXPECT_EQ(got, std::nullopt);
  EXPECT_FALSE(ch.closed());
}

}  // namespace
}  // namespace base
