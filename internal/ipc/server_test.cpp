/*
 * Drives the Server over a real local socket placed in a fresh temporary directory. Each fixture
 * starts Serve on its own thread. A RecordingHandler stands in for the service: it logs every call
 * it receives and answers from fixed values or from fields the test sets. Tests talk through
 * LineClient, sending request lines and reading reply lines, or the Closed and Silent outcomes.
 * They then read the handler's call log to see what the server asked of it. TearDown closes the
 * listener, which makes Serve return so its thread can be joined. Connection threads are detached
 * and may still be running at that point.
 */
#include "internal/ipc/server.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/support/line_client.hpp"

namespace ipc {
namespace {

using namespace std::chrono_literals;
using testsupport::LineClient;

// Records what the server asked of it and answers from fields the test sets.
class RecordingHandler : public Handler {
 public:
  base::Result<BackendReply> Backend(const std::string& method, const std::string& path,
                                     const std::string& body) override {
    Note("Backend " + method + " " + path + " " + body);
    // Answers with backend_reply, which tests replace to feed the server other codes or bodies
    // that are not JSON.
    return backend_reply;
  }
  base::Result<void> Connect(const ConnectArgs& a) override {
    // Fields are joined with | and the flags are written as 0 or 1, so a default ConnectArgs logs
    // as "Connect |||00".
    Note("Connect " + a.mode + "|" + a.maskId + "|" + a.serverHost + "|" +
         std::to_string(a.adBlocker) + std::to_string(a.killSwitch));
    return {};
  }
  // Always fails, so DISCONNECT exercises the error-reply path.
  base::Result<void> Disconnect() override { return base::Fail("нет туннеля"); }
  base::Result<json::Raw> GetDomainTunnel() override {
    Note("GetDomainTunnel");
    // dispatch follows a successful SET_DOMAIN_TUNNEL with this read, so this fixed body is what
    // the client gets back.
    return json::Raw(R"({"custom":null})");
  }
  base::Result<json::Raw> GetSettings() override { return json::Raw(R"({"locale":"ru"})"); }
  base::Result<void> SetDomainTunnel(const json::Raw& change) override {
    Note("SetDomainTunnel " + change.text);
    // Any payload whose text contains "bad" fails. That lets a test see that dispatch returns the
    // error before the follow-up read.
    if (change.text.find("bad") != std::string::npos) return base::Fail("bad change");
    return {};
  }
  base::Result<void> SetSettings(const json::Raw& r) override {
    Note("SetSettings " + r.text);
    return {};
  }
  base::Result<json::Raw> Stats() override { return json::Raw(R"({"month":"Март 2025"})"); }
  ipc::Status Status() override { return {.state = "disconnected"}; }
  Subscription Subscribe() override {
    // A queue of capacity 8, primed with the current status so a new subscriber gets its first
    // event at once. The queue is kept so tests can push further states.
    auto q = std::make_shared<base::Channel<ipc::Status>>(8);
    q->TrySend(Status());
    {
      std::lock_guard lock(mu_);
      queue_ = q;
    }
    // Cancelling records itself in cancelled_ and closes the queue. A test polls cancelled_ to see
    // that a gone subscriber was cleaned up.
    return {q, [this, q] {
              cancelled_ = true;
              q->Close();
            }};
  }
  base::Result<void> Switch(const SwitchArgs& a) override {
    Note("Switch " + a.serverHost);
    return {};
  }
  std::vector<std::string> Tail(int n) override {
    // Logs n so tests can see the default and clamping that dispatch applies to tail.
    Note("Tail " + std::to_string(n));
    return {};
  }

  std::vector<std::string> calls() {
    // Returns a copy under the lock, because connection threads append to the log while the test
    // reads it.
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::shared_ptr<base::Channel<ipc::Status>> queue() {
    std::lock_guard lock(mu_);
    return queue_;
  }

  base::Result<BackendReply> backend_reply = BackendReply{401, R"({"error":"unauthorized"})"};
  // Atomic because cancel runs on a connection thread while the test polls the flag.
  std::atomic<bool> cancelled_{false};

 private:
  void Note(std::string s) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::shared_ptr<base::Channel<ipc::Status>> queue_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp creates a new directory with a unique name, so separate runs do not share a socket
    // path.
    char tmpl[] = "/tmp/ravik-ipc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/pipe";
    auto l = platform::LocalListener::Listen(path_);
    ASSERT_TRUE(l) << l.error().text();
    listener_.emplace(std::move(*l));
    server_ = std::make_unique<Server>(handler_);
    // Set before Serve starts, because each connection task copies the server, and the timeout
    // with it.
    server_->SetRequestTimeoutForTesting(timeout_);
    // Serve blocks until accepting fails. Its error text is kept for
    // ServeEndsWhenTheListenerCloses.
    serving_ = std::thread([this] { serve_error_ = server_->Serve(*listener_).text(); });
  }
  void TearDown() override {
    // The listener must close first: otherwise Serve keeps accepting and the join never returns.
    listener_->Close();
    serving_.join();
    ::rmdir(dir_.c_str());
  }
  LineClient Dial() { return LineClient::Dial(path_); }

  // Subclasses change this in their constructor, which runs before SetUp reads it.
  std::chrono::milliseconds timeout_ = 60s;
  std::string dir_, path_;
  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
  std::optional<platform::LocalListener> listener_;
  std::unique_ptr<Server> server_;
  std::thread serving_;
  std::string serve_error_;
};

TEST_F(ServerTest, DispatchesEachCommandAsTheProtocolSays) {
  struct Case {
    const char* request;
    const char* reply;
    const char* call;  // last handler call expected, or ""
  };
  const Case cases[] = {
      {R"({"proto":1,"cmd":"STATUS"})", R"({"proto":1,"ok":true,"status":{"state":"disconnected"}})", ""},
      {R"({"proto":1,"cmd":"CONNECT"})", R"({"proto":1,"ok":true})", "Connect |||00"},
      {R"({"proto":1,"cmd":"CONNECT","connect":{"mode":"rv","maskId":"m","serverHost":"h","adBlocker":true,"killSwitch":true}})",
       R"({"proto":1,"ok":true})", "Connect rv|m|h|11"},
      {R"({"proto":1,"cmd":"DISCONNECT"})", R"({"proto":1,"ok":false,"err":"нет туннеля"})", ""},
      {R"({"proto":1,"cmd":"SWITCH"})", R"({"proto":1,"ok":true})", "Switch "},
      {R"({"proto":1,"cmd":"LOG"})", R"({"proto":1,"ok":true})", "Tail 200"},
      {R"({"proto":1,"cmd":"LOG","log":{"tail":0}})", R"({"proto":1,"ok":true})", "Tail 200"},
      {R"({"proto":1,"cmd":"LOG","log":{"tail":-3}})", R"({"proto":1,"ok":true})", "Tail 200"},
      {R"({"proto":1,"cmd":"LOG","log":{"tail":5}})", R"({"proto":1,"ok":true})", "Tail 5"},
      {R"({"proto":1,"cmd":"GET_SETTINGS"})", R"({"proto":1,"ok":true,"settings":{"locale":"ru"}})", ""},
      {R"({"proto":1,"cmd":"SET_SETTINGS","settings":{"locale":"en"}})", R"({"proto":1,"ok":true})",
       R"(SetSettings {"locale":"en"})"},
      {R"({"proto":1,"cmd":"STATS"})", R"({"proto":1,"ok":true,"body":{"month":"Март 2025"}})", ""},
      {R"({"proto":1,"cmd":"SET_DOMAIN_TUNNEL","payload":{"enabled":["x"]}})",
       R"({"proto":1,"ok":true,"body":{"custom":null}})", "GetDomainTunnel"},
      {R"({"proto":1,"cmd":"SET_DOMAIN_TUNNEL","payload":"bad"})",
       R"({"proto":1,"ok":false,"err":"bad change"})", R"(SetDomainTunnel "bad")"},
      {R"({"proto":1,"cmd":"BACKEND"})", R"({"proto":1,"ok":false,"err":"backend: пустой запрос"})", ""},
      {R"({"proto":1,"cmd":"BACKEND","backend":{"method":"GET","path":"/api/v1/me"}})",
       R"({"proto":1,"ok":true,"code":401,"body":{"error":"unauthorized"}})", "Backend GET /api/v1/me "},
      {R"({"proto":1,"cmd":"status"})", R"({"proto":1,"ok":false,"err":"неизвестная команда: status"})", ""},
  };
  // One connection serves every case in turn, which also shows that a connection outlives many
  // requests.
  LineClient c = Dial();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.request);
    // The log size is taken first so that only calls made for this request are checked. Cases with
    // an empty call skip the check.
    auto before = handler_->calls().size();
    EXPECT_EQ(c.Call(tc.request), tc.reply);
    auto calls = handler_->calls();
    if (*tc.call != '\0') {
      ASSERT_GT(calls.size(), before);
      EXPECT_EQ(calls.back(), tc.call);
    }
  }
}

TEST_F(ServerTest, ReplyThatIsNotJsonBecomesAnErrorReplyAndTheConnectionGoesOn) {
  // A body that is not JSON cannot be framed, so writeMsg sends the fixed unencodable error in
  // place of the reply.
  handler_->backend_reply = BackendReply{502, "<html>bad gateway</html>"};
  LineClient c = Dial();
  // Both requests go out in a single write. The second one still being answered shows that the
  // connection survived the failed reply.
  ASSERT_TRUE(c.Send(R"({"proto":1,"cmd":"BACKEND","backend":{"method":"GET","path":"/"}})"
                     "\n"
                     R"({"proto":1,"cmd":"STATUS"})"));
  EXPECT_EQ(c.ReadLine().line,
            R"({"proto":1,"ok":false,"err":"ipc: ответ не удалось записать как JSON"})");
  EXPECT_EQ(c.ReadLine().line, R"({"proto":1,"ok":true,"status":{"state":"disconnected"}})");
}

TEST_F(ServerTest, SizeAllowanceIsPerRequest) {
  // A request of exactly 1,048,576 bytes is answered, twice on one connection; one
  // byte more closes the connection without a reply.
  auto request_of = [](std::size_t size) {
    std::string head = R"({"proto":1,"cmd":"STATUS","pad":")";
    std::string tail = "\"}";
    // Builds exactly size bytes: a 33-byte head, a 2-byte tail and x padding between them. For
    // 1,048,576 bytes the padding is 1,048,541. The unknown "pad" key is ignored when decoding.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  LineClient c = Dial();
  for (int i = 0; i < 2; ++i) {
    // Sending twice shows that the allowance is reset before each request rather than spent across
    // the connection.
    ASSERT_TRUE(c.Send(request_of(kMaxRequestBytes)));
    EXPECT_EQ(c.ReadLine().outcome, LineClient::Outcome::Line);
  }
  LineClient big = Dial();
  // One byte over the limit exhausts the reader's allowance, so the read fails and the connection
  // closes without a reply.
  big.Send(request_of(kMaxRequestBytes + 1));
  EXPECT_EQ(big.ReadLine().outcome, LineClient::Outcome::Closed);
}

TEST_F(ServerTest, UnreadableInputClosesWithoutReply) {
  // Non-object documents, a mistyped field and malformed JSON all end the connection without a
  // reply, because serveConn returns on any read or decode failure.
  const char* inputs[] = {"hello\n", "[1,2]\n", "\"text\"\n", R"({"proto":"1","cmd":"STATUS"})",
                          R"({"proto":1,"cmd":"STATUS"x})", "{]"};
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    LineClient c = Dial();
    c.Send(in);
    EXPECT_EQ(c.ReadLine().outcome, LineClient::Outcome::Closed);
  }
  LineClient c = Dial();
  // null is the exception: it decodes to a default request and so gets the version-error reply.
  EXPECT_EQ(c.Call("null"), R"({"proto":1,"ok":false,"err":"несовместимая версия протокола: got 0, want 1"})");
}

class ShortTimeoutServerTest : public ServerTest {
 protected:
  // Set in the constructor so that SetUp passes the 300 ms wait to the server.
  ShortTimeoutServerTest() { timeout_ = 300ms; }
};

TEST_F(ShortTimeoutServerTest, SilentConnectionIsClosedAndEachRequestRestartsTheWait) {
  LineClient c = Dial();
  // Each 150 ms pause fits inside the 300 ms wait only because the deadline is reset before every
  // request.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(c.Call(R"({"proto":1,"cmd":"STATUS"})").empty(), false);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(c.Call(R"({"proto":1,"cmd":"STATUS"})").empty(), false);
  // With no further request, the wait runs out and the server closes the idle connection.
  EXPECT_EQ(c.ReadLine(5s).outcome, LineClient::Outcome::Closed);
}

TEST_F(ServerTest, ThirtyThirdConnectionIsClosedUntilASlotFrees) {
  std::vector<LineClient> held;
  for (int i = 0; i < kMaxConnections; ++i) {
    held.push_back(Dial());
    // A reply proves the connection holds a slot before the next one is opened.
    ASSERT_FALSE(held.back().Call(R"({"proto":1,"cmd":"STATUS"})").empty()) << i;
  }
  LineClient extra = Dial();
  extra.Send(R"({"proto":1,"cmd":"STATUS"})" "\n");
  // The extra connection is accepted and closed at once, and its request is never read.
  EXPECT_EQ(extra.ReadLine().outcome, LineClient::Outcome::Closed);

  held.front().Close();
  // The freed slot is given back once its task has seen the close.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Retried because the slot comes back only after the task's read has seen the close.
    LineClient again = Dial();
    if (!again.Call(R"({"proto":1,"cmd":"STATUS"})").empty()) return;
    std::this_thread::sleep_for(20ms);
  }
  FAIL() << "no slot was freed";
}

TEST_F(ServerTest, SubscriptionStreamsAndEndsWhenTheClientVanishes) {
  LineClient c = Dial();
  ASSERT_TRUE(c.Send(R"({"proto":1,"cmd":"SUBSCRIBE_STATE"})" "\n"));
  EXPECT_EQ(c.ReadLine().line,
            R"({"proto":1,"ok":true,"status":{"state":"disconnected"},"event":true})");
  // Requests on a subscribed connection are never answered.
  c.Send(R"({"proto":1,"cmd":"STATUS"})" "\n");
  // Pushed straight into the handler's queue to stand in for a state change. The STATUS sent above
  // got no reply, so the next line read is this event.
  handler_->queue()->TrySend(ipc::Status{.state = "connecting", .since = 5});
  EXPECT_EQ(c.ReadLine().line,
            R"({"proto":1,"ok":true,"status":{"state":"connecting","since":5},"event":true})");
  // Silence for 300 ms confirms that no reply to STATUS arrives.
  EXPECT_EQ(c.ReadLine(300ms).outcome, LineClient::Outcome::Silent);

  c.Close();
  // Polls for up to 2 s. The server should notice the hang-up within its 500 ms check, without any
  // state change.
  for (int i = 0; i < 100 && !handler_->cancelled_; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(handler_->cancelled_) << "a vanished subscriber must be cancelled without a state change";
}

TEST_F(ServerTest, ServeEndsWhenTheListenerCloses) {
  // Closes the listener early and joins here instead of in TearDown.
  listener_->Close();
  serving_.join();
  EXPECT_EQ(serve_error_, "accept: use of closed listener");
  // A no-op thread is put back so that TearDown's join has a joinable thread.
  serving_ = std::thread([] {});
}

}  // namespace
}  // namespace ipc
