/*
 * Tests the session store in a private data directory whose file is removed before each test. The
 * tests cover dropping short sessions, order and the exact file bytes, the 100-record cap,
 * concurrent appends, choosing the month by each record's own offset, and rejecting unreadable
 * files.
 */
#include "internal/core/sessions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "internal/secrets/secrets.hpp"
#include "tests/support/private_machine.hpp"

namespace core {
namespace {

using namespace std::chrono;

base::ZonedTime At(const char* rfc3339) { return *base::ZonedTime::ParseRFC3339(rfc3339); }

class SessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::PrivateDataDir();
    (void)secrets::Remove(kSessionsFile);
  }
};

TEST_F(SessionsTest, ShortSessionsAreDroppedAndTheNewestComesFirst) {
  EXPECT_EQ(Sessions(), std::nullopt);
  EXPECT_EQ(MonthTotals(), Totals{});
  // 4 seconds is below the 5-second minimum, so nothing is written and the store stays empty.
  AppendSession(At("2025-03-07T14:05:09.5+03:00"), 4, 1, 1);
  EXPECT_EQ(Sessions(), std::nullopt);
  AppendSession(At("2025-03-07T14:05:09.5+03:00"), 5, 10, 20);
  AppendSession(At("2025-03-07T15:00:00Z"), 60, 30, 40);
  auto list = Sessions();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Duration, 60);
  // The start time keeps its fractional second and its +03:00 offset through a write and a read.
  EXPECT_EQ((*list)[1].StartedAt.ToRFC3339(), "2025-03-07T14:05:09.5+03:00");
  EXPECT_EQ(secrets::ReadFile(kSessionsFile).value(),
            R"([{"startedAt":"2025-03-07T15:00:00Z","duration":60,"upBytes":30,"downBytes":40},)"
            R"({"startedAt":"2025-03-07T14:05:09.5+03:00","duration":5,"upBytes":10,"downBytes":20}])");
}

TEST_F(SessionsTest, KeepsTheHundredNewest) {
  // The appends have durations 5 to 105; the 101st append pushes the first one (5 s) out.
  for (int i = 0; i < 101; ++i) AppendSession(At("2025-03-07T14:00:00Z"), 5 + i, 0, 0);
  auto list = Sessions().value();
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().Duration, 105);
  EXPECT_EQ(list.back().Duration, 6) << "the former oldest (5 s) is gone";
}

TEST_F(SessionsTest, SessionsEndingTogetherAreAllKept) {
  std::vector<std::thread> enders;
  for (int i = 0; i < 8; ++i) {
    // If the shared mutex did not serialise the read and write, two threads could read the same
    // list and one write would drop the other's record; all 8 records must survive.
    enders.emplace_back([i] { AppendSession(At("2025-03-07T14:00:00Z"), 10 + i, 0, 0); });
  }
  for (auto& t : enders) t.join();
  EXPECT_EQ(Sessions()->size(), 8u);
}

TEST_F(SessionsTest, MonthIsTheOneAtTheSessionsOwnOffset) {
  std::vector<SessionRecord> list = {
      // Began at 23:59 on the last day of February, ran into March: February's.
      {At("2025-02-28T23:59:00+03:00"), 7200, 1, 2},
      // 00:30 on 1 March at +03:00 is still February in UTC: March's all the same.
      {At("2025-03-01T00:30:00+03:00"), 60, 10, 20},
      {At("2025-03-31T23:00:00-05:00"), 60, 100, 200},  // 1 April in UTC
      {At("2024-03-15T12:00:00Z"), 60, 1000, 2000},     // March, but a year earlier
  };
  // March 2025 takes the second and third records: 10+100 up and 20+200 down, giving 110 and 220.
  EXPECT_EQ(monthTotalsFor(list, year(2025), March), (Totals{110, 220}));
  EXPECT_EQ(monthTotalsFor(list, year(2025), February), (Totals{1, 2}));
  EXPECT_EQ(monthTotalsFor(list, year(2025), April), Totals{});
}

TEST_F(SessionsTest, UnreadableFilesGiveNothing) {
  // Each of these contents must read as no sessions and give zero monthly totals.
  for (const char* content : {"", "not json", "{}", "null", "[]", "RNDPAPI1\n"}) {
    SCOPED_TRACE(content);
    std::ofstream(secrets::Path(kSessionsFile), std::ios::binary) << content;
    EXPECT_EQ(Sessions(), std::nullopt);
    EXPECT_EQ(MonthTotals(), Totals{});
  }
}

}  // namespace
}  // namespace core
