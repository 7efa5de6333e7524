/*
 * Tests the process and network helpers against real processes and the loopback interface. The
 * fixture makes a fresh directory under /tmp for each test and removes it afterwards. Tests start
 * shells and copies of system binaries there. They poll files and /proc/<pid>/stat until children
 * have written their ids or exited, and treat a zombie (state Z) as ended.
 */
#include "internal/platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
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
    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created name.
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
  // The file is pre-filled so the test can see the truncation.
  std::ofstream(log) << "old content that must go\n";
  // Fields in order are path, args, workdir and output file; pwd prints dir_, which proves the
  // working directory took effect.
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
  // Masking with all drops type bits; the 0600 creation mode can only lose bits to a umask, so
  // owner read and write remain.
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ProcessTest, KillEndsTheWholeGroupAndIsHarmlessAfterTheExit) {
  // The shell starts a grandchild; the kill must reach it too.
  std::string pidfile = dir_ + "/grandchild";
  // $! is the background sleep's id; wait keeps the shell alive, so the group still exists when
  // Kill runs.
  auto p = Process::Start({"/bin/sh", {"-c", "sleep 60 & echo $! > " + pidfile + "; wait"}, "", ""});
  ASSERT_TRUE(p);
  // Polls up to 500 × 10 ms = 5 s for the shell to write the id.
  for (int i = 0; i < 500 && Read(pidfile).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int grandchild = std::atoi(Read(pidfile).c_str());
  ASSERT_GT(grandchild, 0);
  (*p)->Kill();
  auto r = (*p)->Wait();
  EXPECT_TRUE(r.signaled);
  // SIGKILL is 9, so the code is 137.
  EXPECT_EQ(r.code, 128 + 9);
  (*p)->Kill();  // already reaped: must not signal anything
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::string stat = Read("/proc/" + std::to_string(grandchild) + "/stat");
    // The grandchild counts as gone once its stat file vanishes or shows zombie state, since its
    // parent was killed too and nobody here reaps it.
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(ProcessTest, KillByNameMatchesTheExactExecutableName) {
  // Two copies of sleep whose names differ only in case.
  std::string exact = dir_ + "/rn-core-test";
  std::string other_case = dir_ + "/RN-core-test";
  fs::copy_file("/bin/sleep", exact);
  fs::copy_file("/bin/sleep", other_case);
  auto a = Process::Start({exact, {"60"}, "", ""});
  auto b = Process::Start({other_case, {"60"}, "", ""});
  ASSERT_TRUE(a && b);
  // The pause lets both exec, so /proc shows the copied names.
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

// Running, not a zombie waiting for its parent.
bool Alive(const std::string& stat) { return !stat.empty() && stat.find(") Z ") == std::string::npos; }

TEST_F(ProcessTest, TreeKillsReachDescendantsOnlyAndMatchNamesByPrefix) {
  // A browser-like tree: a grandchild in a session of its own (out of the group kill's
  // reach), a helper named like the web view's, and one that left the tree (its parent
  // exited, so it belongs to init now).
  std::string helper = dir_ + "/WebKitTestProcess";
  fs::copy_file("/bin/sleep", helper);
  std::string pids = dir_ + "/pids";
  // The parenthesised subshell exits after starting its helper, which leaves that helper
  // reparented. The ids go to a .tmp file that is then renamed, so the reader never sees a
  // half-written line.
  auto tree = Process::Start({"/bin/sh",
                              {"-c", "setsid sleep 300 & a=$!; " + helper + " 300 & b=$!; (" +
                                         helper + " 300 & echo $! > " + dir_ + "/orphan); " +
                                         "echo $a $b > " + pids + ".tmp; mv " + pids + ".tmp " +
                                         pids + "; wait"},
                              "",
                              ""});
  // A process outside the tree, which KillTree must not reach.
  auto bystander = Process::Start({"/bin/sleep", {"300"}, "", ""});
  ASSERT_TRUE(tree && bystander);
  for (int i = 0; i < 500 && Read(pids).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int setsidSleep = 0, namedHelper = 0;
  std::istringstream(Read(pids)) >> setsidSleep >> namedHelper;
  int orphan = std::atoi(Read(dir_ + "/orphan").c_str());
  ASSERT_GT(setsidSleep, 0);
  ASSERT_GT(orphan, 0);
  auto stat = [&](int pid) { return Read("/proc/" + std::to_string(pid) + "/stat"); };
  auto eventuallyGone = [&](int pid) {
    // Waits up to 200 × 10 ms = 2 s.
    for (int i = 0; i < 200 && Alive(stat(pid)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !Alive(stat(pid));
  };

  // Only our own descendants with the prefix: the helper, not the orphan of that name.
  KillOwnDescendantsNamed("WebKit");
  EXPECT_TRUE(eventuallyGone(namedHelper));
  EXPECT_TRUE(Alive(stat(orphan))) << "outside this process's tree";
  EXPECT_TRUE(Alive(stat(setsidSleep))) << "another name";

  // The setsid sleep is still the shell's child by parent id, so the /proc walk finds it, although
  // a group kill would not.
  KillTree((*tree)->pid());
  EXPECT_TRUE((*tree)->Wait().signaled);
  EXPECT_TRUE(eventuallyGone(setsidSleep)) << "a descendant in another session";
  EXPECT_TRUE(Alive(stat((*bystander)->pid())));
  EXPECT_TRUE(Alive(stat(orphan)));
  ::kill(orphan, SIGKILL);
}

TEST_F(ProcessTest, FindOnPathTakesTheFirstExecutableInNameOrder) {
  fs::create_directories(dir_ + "/a");
  fs::create_directories(dir_ + "/b");
  std::ofstream(dir_ + "/a/chromium") << "not executable";
  fs::copy_file("/bin/true", dir_ + "/b/chromium");
  fs::copy_file("/bin/true", dir_ + "/a/google-chrome");
  // PATH is saved and restored because setenv changes it for the whole test process.
  std::string saved = std::getenv("PATH");
  ::setenv("PATH", (dir_ + "/a::" + dir_ + "/b").c_str(), 1);
  // The empty entry between "::" is skipped, and a/chromium is not executable, so the first name
  // resolves in b.
  EXPECT_EQ(FindOnPath({"chromium", "google-chrome"}), dir_ + "/b/chromium");
  // Names are tried in order, each across all directories, so listing google-chrome first finds it
  // in a.
  EXPECT_EQ(FindOnPath({"google-chrome", "chromium"}), dir_ + "/a/google-chrome");
  EXPECT_EQ(FindOnPath({"microsoft-edge"}), "");
  ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(ProcessTest, MissingExecutableAndExclusiveCreate) {
  // posix_spawn fails for a missing file, so Start returns an error.
  EXPECT_FALSE(Process::Start({dir_ + "/nope", {}, "", ""}));
  EXPECT_FALSE(FileExists(dir_ + "/c.json"));
  ASSERT_TRUE(CreateExclusive(dir_ + "/c.json", "{}", 0600));
  EXPECT_TRUE(FileExists(dir_ + "/c.json"));
  // A second exclusive create fails and leaves the first content in place.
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
  // Port 1 on loopback is expected to have no listener, so the connect is refused.
  EXPECT_FALSE(TcpOpen("127.0.0.1", 1, std::chrono::milliseconds(200)));
  EXPECT_FALSE(TcpOpen("not an address", 80, std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace platform
