// The tunnel's life cycle end to end: the real service with the dev backend over TLS
// and the engine stand-in installed as rn-core, watched through SUBSCRIBE_STATE.

#include <gtest/gtest.h>
#include <signal.h>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/dev_backend_process.hpp"
#include "tests/support/private_machine.hpp"
#include "tests/support/http_probe.hpp"
#include "tests/support/line_client.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::ChildProcess;
using testsupport::DevBackendProcess;
using testsupport::LineClient;
using testsupport::TempDir;
namespace fs = std::filesystem;

// The service's errMsg texts are compared verbatim, so these must match its output byte for byte.
constexpr const char* kStartFailed = "Не удалось запустить VPN.";
constexpr const char* kDied = "Соединение прервано. Переподключаюсь…";

// Processes of ours whose executable is called rn-core.
int CountEngines() {
  int n = 0;
  // Walks every /proc entry, including non-numeric ones; readlink fails for entries without a
  // readable exe link, and those are not counted.
  DIR* proc = ::opendir("/proc");
  while (dirent* e = ::readdir(proc)) {
    char target[PATH_MAX];
    std::string link = std::string("/proc/") + e->d_name + "/exe";
    // readlink does not terminate its output, so the string is built from the returned length.
    ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
    // Matches by file name only, so any rn-core process of this user counts, not just the one
    // under dir_; the copy made in StartService carries this name so it is found.
    if (len > 0 && fs::path(std::string(target, static_cast<std::size_t>(len))).filename() == "rn-core") ++n;
  }
  ::closedir(proc);
  return n;
}

class TunnelTest : public ::testing::Test {
 protected:
  // `scale` shortens every delay of the supervisor (1 = the real ones).
  void StartService(const std::string& scale) {
    // Copying the engine into the test folder lets a test delete it
    // (UpgradeRequiredAndMissingEngine) without touching the built binary.
    fs::create_directories(dir_.path() + "/bin");
    fs::copy_file(RAVIK_ENGINE_SIM_BIN, engine_, fs::copy_options::overwrite_existing);
    // The mode file exists before the service starts, so the first launch reads "ok" unless a test
    // overwrites it.
    SetSimMode("ok");
    auto env = backend_.Env();
    // map::merge keeps existing keys, so where backend_.Env() and PrivateServiceEnv name the same
    // variable the backend's value stays; the insert below likewise leaves existing keys alone.
    env.merge(testsupport::PrivateServiceEnv(dir_.path(), pipe_, "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"));
    // The probe URL points at port 9091, the same port the traffic test reads /connections from.
    env.insert({{"RAVIK_ENGINE", engine_},
                {"RAVIK_SIM_MODE_FILE", dir_.path() + "/sim-mode"},
                {"RAVIK_URL_TUNNEL_PROBE", "http://127.0.0.1:9091/generate_204"},
                {"RAVIK_TIME_SCALE", scale}});
    service_ = std::make_unique<ChildProcess>(RAVIK_SERVICE_BIN, std::vector<std::string>{"--debug"}, env);
    // Polls up to 1000 × 10 ms, about ten seconds, for the pipe to accept; if it never does, Dial
    // yields an empty client and the Send assertion fails.
    for (int i = 0; i < 1000 && !platform::DialLocal(pipe_, 0ms); ++i) std::this_thread::sleep_for(10ms);
    // This connection stays open for the whole test and, once subscribed, is the event stream that
    // NextStatus and WaitFor read.
    events_ = LineClient::Dial(pipe_);
    ASSERT_TRUE(events_.Send(R"({"proto":1,"cmd":"SUBSCRIBE_STATE"})" "\n"));
    // The first event is checked as the initial state and consumed, so later reads see only what
    // follows.
    ASSERT_EQ(NextStatus()["state"], "disconnected");
  }
  void TearDown() override {
    if (service_) {
      // SIGTERM followed by exit status 0 checks a clean shutdown; the service's stderr is printed
      // only when it fails.
      service_->Signal(SIGTERM);
      EXPECT_EQ(service_->Wait(), 0) << service_->Stderr();
    }
    // Up to 100 × 20 ms for engines to exit after the service; any still running is reported as
    // outliving it.
    for (int i = 0; i < 100 && CountEngines() > 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(CountEngines(), 0) << "an engine outlived the service";
  }

  void SetSimMode(const std::string& mode) { std::ofstream(dir_.path() + "/sim-mode") << mode << "\n"; }
  // Each command uses a fresh connection, so its reply never mixes with the event stream on
  // events_.
  std::string Call(const std::string& request) { return LineClient::Dial(pipe_).Call(request); }
  void Connect() { ASSERT_EQ(Call(R"({"proto":1,"cmd":"CONNECT"})"), R"({"proto":1,"ok":true})"); }
  void Disconnect() { ASSERT_EQ(Call(R"({"proto":1,"cmd":"DISCONNECT"})"), R"({"proto":1,"ok":true})"); }

  json NextStatus(std::chrono::milliseconds wait = 30s) {
    auto r = events_.ReadLine(wait);
    // A timeout or close becomes a placeholder state that no expected state equals, so comparisons
    // fail with a readable value.
    if (r.outcome != LineClient::Outcome::Line) return json{{"state", "<no event>"}};
    return json::parse(r.line)["status"];
  }
  // Reads events until one is in `state` (and carries `errMsg` when given).
  json WaitFor(const std::string& state, const std::string& errMsg = "", std::chrono::seconds wait = 60s) {
    // One deadline over the whole wait: each NextStatus gets only the time left, so a steady
    // stream of other events cannot extend it.
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      json st = NextStatus(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      // Every event read, matching or not, is kept for Seen until a test clears seen_.
      seen_.push_back(st);
      // A missing errMsg reads as empty and so never equals a non-empty expected message.
      if (st["state"] == state && (errMsg.empty() || st.value("errMsg", "") == errMsg)) return st;
    }
    return json{{"state", "<timed out waiting for " + state + ">"}};
  }
  bool Seen(const std::string& state) const {
    for (const auto& s : seen_) {
      if (s["state"] == state) return true;
    }
    return false;
  }
  bool ActiveConfigExists() const { return fs::exists(dir_.path() + "/RavikNet/config.active.json"); }

  // Declared first, so it is constructed before and destroyed after every other member, including
  // service_.
  DevBackendProcess backend_;
  TempDir dir_;
  // Members initialise in declaration order, so pipe_ and engine_ must stay below dir_ to read a
  // set path.
  std::string pipe_ = dir_.path() + "/pipe";
  std::string engine_ = dir_.path() + "/bin/rn-core";
  std::unique_ptr<ChildProcess> service_;
  // Starts with an empty connection; StartService replaces it.
  LineClient events_{platform::LocalConn()};
  std::vector<json> seen_;
};

// Real timings throughout: connect, carry traffic, disconnect, one session recorded.
TEST_F(TunnelTest, ConnectCarryTrafficDisconnectRecordsTheSession) {
  ASSERT_FALSE(backend_.base().empty());
  StartService("1");
  Connect();
  EXPECT_EQ(NextStatus()["state"], "connecting");
  json up = WaitFor("connected");
  ASSERT_EQ(up["state"], "connected") << service_->Stderr();
  EXPECT_EQ(up["ip"], "127.0.0.1");
  EXPECT_GT(up["since"].get<long>(), 0);
  std::string secret = up["clashSecret"];
  // 48 lowercase hex digits, that is 24 bytes' worth.
  EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{48}")));
  EXPECT_TRUE(ActiveConfigExists());
  EXPECT_EQ(CountEngines(), 1);

  // Traffic through the engine's proxy to its own control port.
  std::string log = testsupport::ReadWholeFile(dir_.path() + "/RavikNet/vpn.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(proxy 127\.0\.0\.1:(\d+))"))) << log;
  // A CONNECT through the engine's proxy to port 9091 makes real traffic that the engine's
  // counters then report.
  std::string proxied = testsupport::HttpThroughConnectProxy(std::stoi(m[1]), 9091, "/generate_204");
  EXPECT_NE(proxied.find("204"), std::string::npos);
  std::this_thread::sleep_for(6s);  // sessions under 5 s are not kept; let the poller read
  json totals = testsupport::HttpGetJson(9091, "/connections", secret);
  // A positive upload total is needed for the session comparison below to mean anything.
  ASSERT_GT(totals["uploadTotal"].get<long>(), 0);

  Disconnect();
  EXPECT_EQ(WaitFor("disconnected")["state"], "disconnected");
  EXPECT_FALSE(ActiveConfigExists());
  for (int i = 0; i < 100 && CountEngines() > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(CountEngines(), 0);
  // STATS is asked after the engine is gone, so the single session holds its final byte counts.
  json stats = json::parse(Call(R"({"proto":1,"cmd":"STATS"})"))["body"];
  ASSERT_EQ(stats["sessions"].size(), 1u);
  // Equality with the totals read before Disconnect holds only because no traffic passes between
  // those two reads.
  EXPECT_EQ(stats["sessions"][0]["upBytes"], totals["uploadTotal"]);
  EXPECT_EQ(stats["sessions"][0]["downBytes"], totals["downloadTotal"]);
  // At least 6 s because of the sleep above, which also keeps the session past the 5 s minimum.
  EXPECT_GE(stats["sessions"][0]["duration"].get<long>(), 6);
  EXPECT_FALSE(Seen("error")) << "a user's disconnect reports no error";
}

// The remaining cases run with every delay at a tenth of the real one.
constexpr const char* kFast = "0.1";

TEST_F(TunnelTest, FailedLaunchesEndInTheStartMessage) {
  StartService(kFast);
  // Both modes share one service; seen_ is not cleared between rounds, so Seen("connected") covers
  // both.
  for (const char* mode : {"exit-early", "exit-after-ready"}) {
    SCOPED_TRACE(mode);
    SetSimMode(mode);
    Connect();
    json st = WaitFor("error");
    EXPECT_EQ(st.value("errMsg", ""), kStartFailed);
    EXPECT_FALSE(Seen("connected"));
    // On a slow machine the watchdog's connect limit may report first; the sequence
    // removes the document when its last attempt has failed.
    for (int i = 0; i < 200 && ActiveConfigExists(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ActiveConfigExists());
    std::string log = testsupport::ReadWholeFile(dir_.path() + "/RavikNet/vpn.log");
    EXPECT_NE(log.find(std::string("sim mode ") + mode), std::string::npos) << "vpn.log holds the last attempt";
  }
}

TEST_F(TunnelTest, UpgradeRequiredAndMissingEngine) {
  StartService(kFast);
  // Only /api/v1/config answers 426; other calls stay normal.
  backend_.SetMode("426", "/api/v1/config");
  Connect();
  EXPECT_EQ(WaitFor("error").value("errMsg", ""), "Требуется обновление приложения — скачайте новую версию.");
  // Back to normal first, so the second error comes from the missing engine file and not from the
  // backend.
  backend_.SetMode("normal");
  // Removes only the copy in dir_/bin.
  fs::remove(engine_);
  Connect();
  EXPECT_EQ(WaitFor("error").value("errMsg", ""), "VPN-движок не найден. Переустановите приложение.");
}

TEST_F(TunnelTest, DisconnectDuringLaunchNeverReportsConnected) {
  StartService(kFast);
  SetSimMode("never-ready");
  Connect();
  // Waits up to 5 s for the engine to be running, so DISCONNECT lands during its launch.
  for (int i = 0; i < 500 && CountEngines() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(CountEngines(), 1);
  Disconnect();
  EXPECT_EQ(WaitFor("disconnected")["state"], "disconnected");
  // The starting engine ends at once, not when its readiness wait would run out.
  for (int i = 0; i < 100 && CountEngines() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(CountEngines(), 0);
  std::this_thread::sleep_for(3s);  // beyond the sequence's remaining attempts
  EXPECT_FALSE(Seen("connected"));
  EXPECT_EQ(CountEngines(), 0);
  // A fresh STATUS call confirms the final state without relying on the event stream.
  EXPECT_EQ(json::parse(Call(R"({"proto":1,"cmd":"STATUS"})"))["status"]["state"], "disconnected");
}

TEST_F(TunnelTest, HungConnectIsReportedByTheWatchdog) {
  StartService(kFast);
  SetSimMode("never-ready");
  Connect();
  // The watchdog gives up after the connect limit while the sequence still waits for
  // its engine: that engine is alive when the report comes.
  json st = WaitFor("error");
  EXPECT_EQ(st.value("errMsg", ""), kStartFailed);
  EXPECT_EQ(CountEngines(), 1) << "reported by the watchdog, not by the sequence's own end";
  // A further error with the same message must still follow on the stream.
  EXPECT_EQ(WaitFor("error", kStartFailed).value("errMsg", ""), kStartFailed);
}

TEST_F(TunnelTest, EngineDeathReconnectsAndConnectWhileConnectedRestarts) {
  StartService(kFast);
  // The first launch reaches connected and then ends, as the waits that follow expect.
  SetSimMode("die-after=1");
  Connect();
  ASSERT_EQ(WaitFor("connected")["state"], "connected");
  SetSimMode("ok");  // the next launch stays up
  json died = WaitFor("error");
  EXPECT_EQ(died.value("errMsg", ""), kDied);
  EXPECT_EQ(NextStatus()["state"], "connecting") << "a reconnection is scheduled at once";
  json again = WaitFor("connected");
  ASSERT_EQ(again["state"], "connected");
  std::string first_secret = again["clashSecret"];

  // CONNECT while connected: the running engine is replaced by a new one.
  seen_.clear();
  Connect();
  json replaced = WaitFor("connected");
  ASSERT_EQ(replaced["state"], "connected");
  // A different clashSecret shows that a new engine started rather than the old one being kept.
  EXPECT_NE(replaced["clashSecret"], first_secret);
  // Half a second for the replaced engine to exit before counting.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(CountEngines(), 1);
}

TEST_F(TunnelTest, KillSwitchDeathAlsoReconnects) {
  StartService(kFast);
  SetSimMode("die-after=1");
  // Same flow as the previous test with killSwitch set in the CONNECT body; only the expected
  // errMsg differs.
  ASSERT_EQ(Call(R"({"proto":1,"cmd":"CONNECT","connect":{"killSwitch":true}})"), R"({"proto":1,"ok":true})");
  ASSERT_EQ(WaitFor("connected")["state"], "connected");
  SetSimMode("ok");
  EXPECT_EQ(WaitFor("error").value("errMsg", ""),
            "Соединение прервано. Kill Switch активен. Переподключаюсь…");
  EXPECT_EQ(NextStatus()["state"], "connecting");
  EXPECT_EQ(WaitFor("connected")["state"], "connected") << "the message promises a reconnection";
}

}  // namespace
