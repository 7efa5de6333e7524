/*
 * Tests the pipe client against ScriptedPeer, an in-process listener on a temporary path named
 * through RAVIK_PIPE. The peer accepts one connection, records the first request line and writes
 * one scripted reply. CallOnce dials, runs one client operation and closes, so each test uses one
 * connection per request. The tests check the sent frame, the forced proto 1, which replies become
 * errors, and failure on a closed or absent pipe.
 */
#include "internal/ipc/client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <thread>

#include "tests/support/child_process.hpp"

namespace ipc {
namespace {

using namespace std::chrono_literals;

// A one-connection pipe peer: reads one request line, keeps it, and answers with a
// scripted line (or hangs up when the script is empty).
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::string reply) : reply_(std::move(reply)) {
    ::setenv("RAVIK_PIPE", path_.c_str(), 1);
    // Listening starts before the thread does, so a dial made right after construction finds the
    // socket.
    listener_.emplace(*platform::LocalListener::Listen(path_));
    thread_ = std::thread([this] {
      auto conn = listener_->Accept();
      if (!conn) return;
      std::string buf;
      char chunk[4096];
      // Reads until a newline arrives; a read error or a zero-length read ends the thread without
      // recording a request.
      while (buf.find('\n') == std::string::npos) {
        auto n = conn->Read(chunk);
        if (!n || *n == 0) return;
        buf.append(chunk, *n);
      }
      request_ = buf.substr(0, buf.find('\n'));
      // With an empty script nothing is sent, and the connection closes when the thread ends, so
      // the client sees EOF.
      if (!reply_.empty()) (void)conn->Write(reply_ + "\n");
    });
  }
  ~ScriptedPeer() {
    // The listener is closed before the join because the thread may still be waiting in Accept
    // when no client dialed.
    listener_->Close();
    thread_.join();
  }
  // The request line; valid once the call has returned.
  const std::string& request() const { return request_; }

 private:
  testsupport::TempDir dir_;
  // This is built from dir_, which works because members initialize in declaration order and dir_
  // comes first.
  std::string path_ = dir_.path() + "/pipe";
  std::string reply_;
  std::optional<platform::LocalListener> listener_;
  std::string request_;
  std::thread thread_;
};

base::Result<Response> CallOnce(const std::function<base::Result<Response>(Client&)>& fn) {
  auto conn = DialPipe(5s);
  if (!conn) return std::unexpected(conn.error());
  Client c = NewClient(std::move(*conn));
  auto r = fn(c);
  (void)c.Close();
  return r;
}

TEST(ClientTest, ServiceStoppedFailsAtOnce) {
  testsupport::TempDir dir;
  ::setenv("RAVIK_PIPE", (dir.path() + "/absent").c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  auto conn = DialPipe(5s);
  ASSERT_FALSE(conn);
  // A missing socket fails at once instead of retrying for the 5 s timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_NE(conn.error().text().find("No such file"), std::string::npos) << conn.error().text();
}

TEST(ClientTest, RequestAlwaysCarriesVersionOne) {
  ScriptedPeer peer(R"({"proto":1,"ok":true,"status":{"state":"connected"}})");
  // The caller's proto 7 is overwritten with 1 in the sent frame.
  auto r = CallOnce([](Client& c) { return c.Call(Request{.proto = 7, .cmd = "STATUS"}); });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(peer.request(), R"({"proto":1,"cmd":"STATUS"})");
  ASSERT_TRUE(r->status);
  EXPECT_EQ(r->status->state, "connected");
}

TEST(ClientTest, RepliesAreCheckedButNotJudged) {
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::string> error;  // nullopt: the reply comes back
  };
  // A version mismatch beats ok true, a refusal comes back as a value, a hang-up gives EOF, and
  // non-JSON text gives the decoder's error.
  const Case cases[] = {
      {"other version, even with ok", R"({"proto":2,"ok":true})",
       "несовместимая версия протокола службы: got 2, want 1"},
      {"refusal is a reply", R"({"proto":1,"ok":false,"err":"уже подключено"})", std::nullopt},
      {"hang-up without reply", "", "EOF"},
      {"not JSON", "<html>", "json: invalid character '<' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.reply);
    auto r = CallOnce([](Client& cl) { return cl.Call(Request{.cmd = "CONNECT"}); });
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_FALSE(r->ok);
      EXPECT_EQ(r->err, "уже подключено");
    }
  }
}

TEST(ClientTest, BackendAndDisconnectFrameTheirCommands) {
  {
    ScriptedPeer peer(R"({"proto":1,"ok":true,"code":429,"body":{"error":"slow down"}})");
    auto r = CallOnce(
        [](Client& c) { return c.Backend("POST", "/api/v1/link/generate-code"); });
    ASSERT_TRUE(r) << r.error().text();
    // The empty body is left out of the frame entirely.
    EXPECT_EQ(peer.request(),
              R"({"proto":1,"cmd":"BACKEND","backend":{"method":"POST","path":"/api/v1/link/generate-code"}})");
    EXPECT_EQ(r->code, 429);
    EXPECT_EQ(r->body.text, R"({"error":"slow down"})");
  }
  {
    ScriptedPeer peer(R"({"proto":1,"ok":true})");
    auto r = CallOnce([](Client& c) { return c.Disconnect(); });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(peer.request(), R"({"proto":1,"cmd":"DISCONNECT"})");
  }
}

TEST(ClientTest, ClosedClientRefusesCalls) {
  ScriptedPeer peer(R"({"proto":1,"ok":true})");
  auto conn = DialPipe(5s);
  ASSERT_TRUE(conn);
  Client c = NewClient(std::move(*conn));
  ASSERT_TRUE(c.Close());
  // Close succeeded, so the call fails on the closed connection without writing anything.
  EXPECT_FALSE(c.Call(Request{.cmd = "STATUS"}));
}

}  // namespace
}  // namespace ipc
