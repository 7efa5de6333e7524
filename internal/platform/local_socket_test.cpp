/*
 * Runs LocalListener and DialLocal against real Unix sockets in a fresh temporary folder for each
 * test. The tests cover the first-instance rule and the takeover of a stale file, then an exchange
 * with a read deadline, hangup detection and a Close that wakes Accept, and finally a dial that
 * fails at once.
 */
#include "internal/platform/local_socket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

class LocalSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravik-sock-XXXXXX";
    // mkdtemp replaces the X's in place, so the folder name is read back from tmpl itself.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/s.sock";
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

TEST_F(LocalSocketTest, FirstInstanceRuleAndStaleFile) {
  // A socket file that nobody listens on is what a crashed service leaves behind.
  {
    // Binding and closing without listen leaves a socket file that refuses connections. Listen's
    // probe then gets ECONNREFUSED and unlinks it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, path_.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
  }
  auto first = LocalListener::Listen(path_);
  ASSERT_TRUE(first) << first.error().text();
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The 0666 comes from Listen's chmod after bind, not from the umask.
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  auto second = LocalListener::Listen(path_);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().text().find("already in use"), std::string::npos);
  EXPECT_EQ(::access(path_.c_str(), F_OK), 0) << "a refused second listener must not remove the file";

  first->Close();
  EXPECT_NE(::access(path_.c_str(), F_OK), 0);
}

TEST_F(LocalSocketTest, ExchangeDeadlineHangupAndCloseWakesAccept) {
  auto l = LocalListener::Listen(path_);
  ASSERT_TRUE(l);
  auto client = DialLocal(path_, 1s);
  ASSERT_TRUE(client);
  auto server = l->Accept();
  ASSERT_TRUE(server);

  ASSERT_TRUE(client->Write("ping"));
  char buf[16];
  EXPECT_EQ(server->Read(buf).value(), 4u);

  // No more data is coming, so this read waits out the 50 ms deadline.
  server->SetReadDeadline(std::chrono::steady_clock::now() + 50ms);
  auto timed = server->Read(buf);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error().text(), "read: i/o timeout");

  EXPECT_FALSE(server->PeerClosed());
  client->Close();
  EXPECT_TRUE(server->PeerClosed());
  server->SetReadDeadline(std::nullopt);
  EXPECT_EQ(server->Read(buf).value(), 0u);

  // The 20 ms sleep gives the main thread time to block in Accept. Close's shutdown then wakes it,
  // and the closed flag turns the wake-up into a failure.
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    l->Close();
  });
  auto accepted = l->Accept();
  closer.join();
  EXPECT_FALSE(accepted);
}

TEST_F(LocalSocketTest, DialFailsAtOnceWhenNothingListens) {
  auto start = std::chrono::steady_clock::now();
  // Nothing is bound at path_, so connect fails with an error other than EAGAIN and DialLocal
  // returns without retrying. The 10 s bound shows that the 30 s timeout was not waited out.
  EXPECT_FALSE(DialLocal(path_, 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "must not wait for the time-out";
}

}  // namespace
}  // namespace platform
