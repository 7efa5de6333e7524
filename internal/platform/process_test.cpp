#include "internal/platform/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "internal/platform/network.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravik-proc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(ProcessTest, OutputGoesToTheFileInTheWorkingDirectory) {
  std::string log = dir_ + "/out.log";
  std::ofstream(log) << "old content that must go\n";
  auto p = Process::Start({"/bin/sh", {"-c", "pwd; echo err >&2; exit 3"}, dir_, log});
  ASSERT_TRUE(p) << p.error().text();
  auto r = (*p)->Wait();
  EXPECT_EQ(r.code, 3);
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(Read(log), dir_ + "\nerr\n") << "truncated, then both streams";

  std::string fresh = dir_ + "/fresh.log";
  auto q = Process::Start({"/bin/true", {}, "", fresh});
  ASSERT_TRUE(q);
  (*q)->Wait();
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ProcessTest, KillEndsTheWholeGroupAndIsHarmlessAfterTheExit) {
  // The shell starts a grandchild; the kill must reach it too.
  std::string pidfile = dir_ + "/grandchild";
  auto p = Process::Start({"/bin/sh", {"-c", "sleep 60 & echo $! > " + pidfile + "; wait"}, "", ""});
  ASSERT_TRUE(p);
  for (int i = 0; i < 500 && Read(pidfile).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int grandchild = std::atoi(Read(pidfile).c_str());
  ASSERT_GT(grandchild, 0);
  (*p)->Kill();
  auto r = (*p)->Wait();
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.code, 128 + 9);
  (*p)->Kill();  // already reaped: must not signal anything
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::string stat = Read("/proc/" + std::to_string(grandchild) + "/stat");
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(ProcessTest, KillByNameMatchesTheExactExecutableName) {
  std::string exact = dir_ + "/rn-core-test";
  std::string other_case = dir_ + "/RN-core-test";
  fs::copy_file("/bin/sleep", exact);
  fs::copy_file("/bin/sleep", other_case);
  auto a = Process::Start({exact, {"60"}, "", ""});
  auto b = Process::Start({other_case, {"60"}, "", ""});
  ASSERT_TRUE(a && b);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  KillByName("rn-core-test");
  EXPECT_TRUE((*a)->Wait().signaled);
  // The other one is still running: it ends only when we kill it.
  std::string stat = Read("/proc/" + std::to_string((*b)->pid()) + "/stat");
  EXPECT_EQ(stat.find(") Z "), std::string::npos) << "a name differing in case must not match";
  (*b)->Kill();
  (*b)->Wait();
  EXPECT_FALSE(ExecutableDir().empty());
}

TEST_F(ProcessTest, MissingExecutableAndExclusiveCreate) {
  EXPECT_FALSE(Process::Start({dir_ + "/nope", {}, "", ""}));
  EXPECT_FALSE(FileExists(dir_ + "/c.json"));
  ASSERT_TRUE(CreateExclusive(dir_ + "/c.json", "{}", 0600));
  EXPECT_TRUE(FileExists(dir_ + "/c.json"));
  EXPECT_FALSE(CreateExclusive(dir_ + "/c.json", "{}", 0600));
  EXPECT_EQ(Read(dir_ + "/c.json"), "{}");
}

TEST(NetworkTest, LoopbackIsListedAndTcpOpenTellsListeningPorts) {
  bool lo = false;
  for (const auto& i : ListInterfaces()) {
    if (i.name == "lo") {
      lo = true;
      EXPECT_TRUE(i.has_unicast);
      EXPECT_FALSE(i.tunnel_type);
    }
  }
  EXPECT_TRUE(lo);
  EXPECT_FALSE(TcpOpen("127.0.0.1", 1, std::chrono::milliseconds(200)));
  EXPECT_FALSE(TcpOpen("not an address", 80, std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace platform
