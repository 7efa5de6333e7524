// The real ravik-vpn-service process, driven over its socket and its command line.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/support/line_client.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::LineClient;
using testsupport::TempDir;
using Outcome = LineClient::Outcome;

const std::string kService = RAVIK_SERVICE_BIN;
// Blanking INVOCATION_ID and NOTIFY_SOCKET keeps the child from seeing service-manager variables
// inherited from the test runner. ServiceManagerTest sets NOTIFY_SOCKET again afterwards.
const std::map<std::string, std::string> kNoServiceManager = {{"INVOCATION_ID", ""},
                                                              {"NOTIFY_SOCKET", ""}};

// Puts the data directory, the pipe and the machine key under the test's own temporary directory,
// so each service works only in its own folder.
std::map<std::string, std::string> EnvFor(const TempDir& dir,
                                          std::map<std::string, std::string> extra = {}) {
  // std::map::merge never overwrites keys already present, so a caller's value in extra wins over
  // kNoServiceManager. The copy is needed because merge moves nodes out of its argument.
  extra.merge(std::map<std::string, std::string>(kNoServiceManager));
  extra["ProgramData"] = dir.path();
  extra["RAVIK_PIPE"] = dir.path() + "/pipe";
  extra["RAVIK_MACHINE_KEY"] = dir.path() + "/machine.key";
  return extra;
}

// Polls with a zero-timeout dial up to 1000 times, 10 ms apart, which is about 10 s plus the dial
// time.
bool WaitForPipe(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (platform::DialLocal(path, 0ms)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The status of an idle service with default settings. Several tests compare whole reply lines
// against it.
const std::string kIdleStatus =
    R"({"state":"disconnected","maskId":"auto","maskName":"Авто","protocol":"auto"})";
std::string StatusReply() { return R"({"proto":1,"ok":true,"status":)" + kIdleStatus + "}"; }

// Runs the binary once per argument set and checks the exit code, the whole stdout and the start
// of stderr. Single-dash and double-dash flags both work. An unknown flag exits 2 with usage, -h
// exits 0 with usage on stderr, and no arguments at all exits 1 with the message.
TEST(ServiceCommandLineTest, ModesAndOptions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_prefix;
  };
  const Case cases[] = {
      {{"--version"}, 0, "RAVIKNET VPN 6.0 (linux)\n", ""},
      {{"-version", "-debug"}, 0, "RAVIKNET VPN 6.0 (linux)\n", ""},
      {{"--cleanup-wfp"}, 0, "", ""},
      {{},
       1,
       "",
       "service: это служба Windows; для отладки в консоли — флаг --debug, для установки — "
       "инсталлер (sc create ravik-vpn-service)\n"},
      {{"--bogus"}, 2, "", "flag provided but not defined: -bogus\nUsage of "},
      {{"-h"}, 0, "", "Usage of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    ChildProcess p(kService, c.args, EnvFor(dir));
    ASSERT_EQ(p.Wait(), c.status);
    EXPECT_EQ(p.Stdout(), c.out);
    EXPECT_TRUE(p.Stderr().starts_with(c.err_prefix)) << p.Stderr();
    // When no stderr is expected, it must be fully empty, since starts_with("") passes any text.
    if (c.err_prefix.empty()) {
      EXPECT_EQ(p.Stderr(), "");
    }
  }
}

// Each test gets its own --debug service in its own directory. TearDown requires exit code 0 after
// SIGTERM, so every test also checks a clean stop.
class RunningServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<ChildProcess>(kService, std::vector<std::string>{"--debug"},
                                              EnvFor(dir_));
    ASSERT_TRUE(WaitForPipe(pipe_)) << service_->Stderr();
  }
  void TearDown() override {
    service_->Signal(SIGTERM);
    EXPECT_EQ(service_->Wait(), 0) << "the service must stop cleanly after the test";
  }
  LineClient Dial() { return LineClient::Dial(pipe_); }

  TempDir dir_;
  // Members initialise in declaration order, so dir_ exists before its path is used here.
  std::string pipe_ = dir_.path() + "/pipe";
  std::unique_ptr<ChildProcess> service_;
};

// Every error reply leaves the connection open for the next request on the same connection. A
// missing proto and the bare "null" both read as proto 0, and command names are case-sensitive.
// The last step shows that capitalised field names are accepted and unknown fields are ignored.
TEST_F(RunningServiceTest, ErrorRepliesKeepTheConnectionOpen) {
  struct Step {
    const char* request;
    const char* reply;
  };
  const Step steps[] = {
      {R"({"proto":2,"cmd":"STATUS"})",
       R"({"proto":1,"ok":false,"err":"несовместимая версия протокола: got 2, want 1"})"},
      {R"({"cmd":"STATUS"})",
       R"({"proto":1,"ok":false,"err":"несовместимая версия протокола: got 0, want 1"})"},
      {"null", R"({"proto":1,"ok":false,"err":"несовместимая версия протокола: got 0, want 1"})"},
      {R"({"proto":1,"cmd":""})", R"({"proto":1,"ok":false,"err":"пустая команда"})"},
      {R"({"proto":1,"cmd":"status"})",
       R"({"proto":1,"ok":false,"err":"неизвестная команда: status"})"},
      {R"({"proto":1,"cmd":"BACKEND"})", R"({"proto":1,"ok":false,"err":"backend: пустой запрос"})"},
      {R"({"Proto":1,"CMD":"STATUS","extra":{"x":[1]}})", nullptr},
  };
  LineClient c = Dial();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.request);
    EXPECT_EQ(c.Call(s.request), s.reply ? s.reply : StatusReply());
  }
  // Back to back in one write, no line feeds between them: two replies, in order.
  ASSERT_TRUE(c.Send(R"({"proto":1,"cmd":"STATUS"}{"proto":1,"cmd":"nope"})"));
  // Two requests sent in one write with no line feed between them are split by the service and
  // answered in order.
  EXPECT_EQ(c.ReadLine().line, StatusReply());
  EXPECT_EQ(c.ReadLine().line, R"({"proto":1,"ok":false,"err":"неизвестная команда: nope"})");
}

// Input that is not an object with fields of the right types makes the service close the
// connection without replying: plain text, an array, a number, a string proto, an array cmd, or a
// string tail. Some of these inputs end without a line feed.
TEST_F(RunningServiceTest, UnreadableInputClosesTheConnectionWithoutReply) {
  const char* inputs[] = {"not json\n", "[]\n", "42\n", R"({"proto":"1","cmd":"STATUS"})",
                          R"({"proto":1,"cmd":["STATUS"]})", R"({"proto":1,"log":{"tail":"5"}})"};
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    LineClient c = Dial();
    ASSERT_TRUE(c.Send(in));
    EXPECT_EQ(c.ReadLine().outcome, Outcome::Closed);
  }
  // A new connection after all those closes is still served.
  EXPECT_EQ(Dial().Call(R"({"proto":1,"cmd":"STATUS"})"), StatusReply()) << "service still serves";
}

// A request of exactly 1 048 576 bytes is answered and the connection stays usable. One byte more
// closes the connection.
TEST_F(RunningServiceTest, SizeLimitIsExactlyOneMebibyte) {
  auto request_of = [](std::size_t size) {
    std::string head = R"({"proto":1,"cmd":"STATUS","pad":")";
    // The head is 33 bytes and the 2 counts the closing quote and brace. For 1 048 576 that leaves
    // 1 048 541 padding bytes.
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  LineClient c = Dial();
  ASSERT_TRUE(c.Send(request_of(1'048'576)));
  EXPECT_EQ(c.ReadLine().line, StatusReply());
  EXPECT_EQ(c.Call(R"({"proto":1,"cmd":"STATUS"})"), StatusReply());

  LineClient over = Dial();
  // The Send result is ignored because the service may close the connection before the whole write
  // is done.
  over.Send(request_of(1'048'577));
  EXPECT_EQ(over.ReadLine().outcome, Outcome::Closed);
}

TEST_F(RunningServiceTest, ThirtyThirdConnectionIsClosedAtOnce) {
  // Each held connection makes one call, which proves it is being served and not just queued.
  std::vector<LineClient> held;
  for (int i = 0; i < 32; ++i) {
    held.push_back(Dial());
    ASSERT_EQ(held.back().Call(R"({"proto":1,"cmd":"STATUS"})"), StatusReply()) << i;
  }
  LineClient extra = Dial();
  extra.Send(R"({"proto":1,"cmd":"STATUS"})" "\n");
  // With 32 connections open, the 33rd is closed without a reply.
  EXPECT_EQ(extra.ReadLine().outcome, Outcome::Closed);

  // Destroying the last client releases a slot. The next dial is retried every 10 ms for about 2 s
  // rather than expected to succeed at once.
  held.pop_back();
  bool served = false;
  for (int i = 0; i < 200 && !served; ++i) {
    served = Dial().Call(R"({"proto":1,"cmd":"STATUS"})") == StatusReply();
    if (!served) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(served) << "a freed slot serves new connections again";
}

// In each of three rounds, a subscription is answered with the idle status plus "event":true. A
// STATUS sent afterwards on that connection gets no reply within 300 ms.
TEST_F(RunningServiceTest, SubscriptionStreamsAndSurvivesVanishingClients) {
  for (int round = 0; round < 3; ++round) {
    LineClient sub = Dial();
    ASSERT_TRUE(sub.Send(R"({"proto":1,"cmd":"SUBSCRIBE_STATE"})" "\n"));
    EXPECT_EQ(sub.ReadLine().line,
              R"({"proto":1,"ok":true,"status":)" + kIdleStatus + R"(,"event":true})");
    sub.Send(R"({"proto":1,"cmd":"STATUS"})" "\n");
    EXPECT_EQ(sub.ReadLine(300ms).outcome, Outcome::Silent) << "no replies in event mode";
  }  // each subscriber vanishes here
  // Once the three subscribers are gone, a SUBSCRIBE_STATE with a bad proto is refused like any
  // other command, and STATUS still works.
  LineClient bad = Dial();
  EXPECT_EQ(bad.Call(R"({"proto":7,"cmd":"SUBSCRIBE_STATE"})"),
            R"({"proto":1,"ok":false,"err":"несовместимая версия протокола: got 7, want 1"})");
  EXPECT_EQ(Dial().Call(R"({"proto":1,"cmd":"STATUS"})"), StatusReply());
}

// A second copy using the same pipe and directory exits 1 and writes a stderr line starting
// "debug: ". regex_match over the whole log requires the log to hold exactly one timestamped [svc]
// line about the taken pipe.
TEST_F(RunningServiceTest, SecondCopyFindsThePipeTakenAndLogsIt) {
  ChildProcess second(kService, {"--debug"}, EnvFor(dir_));
  ASSERT_EQ(second.Wait(), 1);
  EXPECT_TRUE(second.Stderr().starts_with("debug: ")) << second.Stderr();
  std::string log = testsupport::ReadWholeFile(dir_.path() + "/RavikNet/vpn.log");
  EXPECT_TRUE(std::regex_match(
      log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[svc\] IPC pipe занят/перехвачен )"
                      R"(\(squat\?\): [^\n]+\n)")))
      << log;
  EXPECT_EQ(Dial().Call(R"({"proto":1,"cmd":"STATUS"})"), StatusReply()) << "first copy unharmed";
}

// SET_SETTINGS replaces the whole record, so fields not sent take false or empty values. For
// example, selectedMaskId goes from "auto" to "", yet STATUS still reports auto.
TEST_F(RunningServiceTest, SettingsAreReplacedWholeAndSurviveARestart) {
  LineClient c = Dial();
  EXPECT_EQ(c.Call(R"({"proto":1,"cmd":"GET_SETTINGS"})"),
            R"({"proto":1,"ok":true,"settings":{"closeToTray":false,"startMinimized":false,)"
            R"("exitOnClose":false,"autoConnect":false,"runAtStartup":false,"selectedMaskId":"auto",)"
            R"("selectedProtocol":"auto","selectedServerId":"","selectedServerHost":"",)"
            R"("killSwitch":false,"adBlocker":false,"locale":"ru"}})");
  EXPECT_EQ(c.Call(R"({"proto":1,"cmd":"SET_SETTINGS","settings":{"locale":"en","closeToTray":true,"exitOnClose":true}})"),
            R"({"proto":1,"ok":true})");
  const std::string only_locale =
      R"({"closeToTray":false,"startMinimized":false,"exitOnClose":true,"autoConnect":false,)"
      R"("runAtStartup":false,"selectedMaskId":"","selectedProtocol":"","selectedServerId":"",)"
      R"("selectedServerHost":"","killSwitch":false,"adBlocker":false,"locale":"en"})";
  EXPECT_EQ(c.Call(R"({"proto":1,"cmd":"GET_SETTINGS"})"),
            R"({"proto":1,"ok":true,"settings":)" + only_locale + "}");
  EXPECT_EQ(c.Call(R"({"proto":1,"cmd":"STATUS"})"),
            R"({"proto":1,"ok":true,"status":{"state":"disconnected","maskId":"auto",)"
            R"("maskName":"Авто","protocol":"auto"}})")
      << "an empty saved choice reads as automatic";

  // Bad records are refused with the reader's description; nothing is stored.
  for (const char* bad : {R"({"proto":1,"cmd":"SET_SETTINGS"})",
                          R"({"proto":1,"cmd":"SET_SETTINGS","settings":{"locale":7}})",
                          R"({"proto":1,"cmd":"SET_SETTINGS","settings":[1]})"}) {
    SCOPED_TRACE(bad);
    std::string reply = c.Call(bad);
    EXPECT_TRUE(reply.starts_with(R"({"proto":1,"ok":false,"err":"json: )")) << reply;
  }
  // The service restarts in the same dir_, so the new copy reads what the old one stored. It
  // replaces service_ so that TearDown stops it.
  service_->Signal(SIGTERM);
  ASSERT_EQ(service_->Wait(), 0);
  service_ = std::make_unique<ChildProcess>(kService, std::vector<std::string>{"--debug"},
                                            EnvFor(dir_));
  ASSERT_TRUE(WaitForPipe(pipe_));
  EXPECT_EQ(Dial().Call(R"({"proto":1,"cmd":"GET_SETTINGS"})"),
            R"({"proto":1,"ok":true,"settings":)" + only_locale + "}");
}

TEST_F(RunningServiceTest, StatsWithoutSessionsNameTheCurrentMonth) {
  static const char* kMonths[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                  "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  // tm_mon counts from 0 and tm_year from 1900. For example, tm_mon 2 with tm_year 125 gives "Март
  // 2025".
  std::string month = std::string(kMonths[local.tm_mon]) + " " + std::to_string(local.tm_year + 1900);
  // With no sessions recorded, both byte counts are 0 and "sessions" is null.
  EXPECT_EQ(Dial().Call(R"({"proto":1,"cmd":"STATS"})"),
            R"({"proto":1,"ok":true,"body":{"month":")" + month +
                R"(","monthDownBytes":0,"monthUpBytes":0,"sessions":null}})");
}

TEST_F(RunningServiceTest, DomainTunnelViewAndChanges) {
  LineClient c = Dial();
  auto view = [&](const std::string& reply) { return nlohmann::json::parse(reply)["body"]; };
  // The initial view has a null custom list and two groups. The first group is compared as an
  // exact dump, so its key order and counts are fixed.
  auto initial = view(c.Call(R"({"proto":1,"cmd":"GET_DOMAIN_TUNNEL"})"));
  EXPECT_TRUE(initial["custom"].is_null());
  ASSERT_EQ(initial["groups"].size(), 2u);
  EXPECT_EQ(initial["groups"][0].dump(),
            R"({"badge":"RU","count":45,"enabled":false,"id":"ru_sites","name":"Российские сайты"})");
  EXPECT_EQ(initial["groups"][1]["count"], 32);

  // The change answers with the whole new view; custom entries are cleaned.
  auto changed = view(c.Call(
      R"({"proto":1,"cmd":"SET_DOMAIN_TUNNEL","payload":{"enabled":["gov_ru"],"custom":["https://WWW.Example.COM/path?q=1","bad_name","example.com"]}})"));
  EXPECT_EQ(changed["custom"], (nlohmann::json{"www.example.com", "example.com"}));
  EXPECT_EQ(changed["groups"][1]["enabled"], true);

  // Groups alone keep the domains; an unknown group is stored but not shown.
  auto groups_only = view(c.Call(
      R"({"proto":1,"cmd":"SET_DOMAIN_TUNNEL","payload":{"enabled":["no_such_group"]}})"));
  EXPECT_EQ(groups_only["custom"], (nlohmann::json{"www.example.com", "example.com"}));
  EXPECT_EQ(groups_only["groups"][0]["enabled"], false);
  EXPECT_EQ(groups_only["groups"][1]["enabled"], false);

  auto cleared = view(c.Call(R"({"proto":1,"cmd":"SET_DOMAIN_TUNNEL","payload":{"custom":[]}})"));
  EXPECT_EQ(cleared["custom"], nlohmann::json::array());

  // A string where an array is expected is refused with a "json: " error, and the view stays as it
  // was.
  std::string bad = c.Call(R"({"proto":1,"cmd":"SET_DOMAIN_TUNNEL","payload":{"custom":"x"}})");
  EXPECT_TRUE(bad.starts_with(R"({"proto":1,"ok":false,"err":"json: )")) << bad;
  EXPECT_EQ(view(c.Call(R"({"proto":1,"cmd":"GET_DOMAIN_TUNNEL"})")), cleared) << "nothing stored";
}

TEST(ServiceLogTest, LogTailsTheServiceLog) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/RavikNet");
  {
    std::ofstream log(dir.path() + "/RavikNet/vpn.log");
    for (int i = 1; i <= 2500; ++i) log << "line " << i << "\n";
  }
  ChildProcess p(kService, {"--debug"}, EnvFor(dir));
  ASSERT_TRUE(WaitForPipe(dir.path() + "/pipe"));
  LineClient c = LineClient::Dial(dir.path() + "/pipe");
  auto count_lines = [&](const std::string& request, const char* first) {
    auto reply = nlohmann::json::parse(c.Call(request));
    EXPECT_EQ(reply["lines"].front(), first);
    EXPECT_EQ(reply["lines"].back(), "line 2500");
    return reply["lines"].size();
  };
  EXPECT_EQ(count_lines(R"({"proto":1,"cmd":"LOG","log":{"tail":2000}})", "line 501"), 2000u);
  EXPECT_EQ(count_lines(R"({"proto":1,"cmd":"LOG","log":{"tail":2001}})", "line 2301"), 200u);
  EXPECT_EQ(count_lines(R"({"proto":1,"cmd":"LOG"})", "line 2301"), 200u);
  EXPECT_EQ(count_lines(R"({"proto":1,"cmd":"LOG","log":{"tail":3}})", "line 2498"), 3u);
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
}

TEST(ServiceStopTest, EveryConsoleInterruptStopsTheService) {
  // SIGINT, SIGTERM and SIGHUP each stop the service with code 0 even while a subscriber is
  // connected, and the pipe file is removed.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    ChildProcess p(kService, {"--debug"}, EnvFor(dir));
    ASSERT_TRUE(WaitForPipe(dir.path() + "/pipe"));
    LineClient subscriber = LineClient::Dial(dir.path() + "/pipe");
    subscriber.Send(R"({"proto":1,"cmd":"SUBSCRIBE_STATE"})" "\n");
    p.Signal(sig);
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_NE(::access((dir.path() + "/pipe").c_str(), F_OK), 0) << "listener removed at stop";
  }
}

// The service manager's side of sd_notify: a datagram socket the service reports to.
TEST(ServiceManagerTest, ReportsStartRunningAndStopping) {
  // Without flags the service runs here because NOTIFY_SOCKET names a socket, unlike the
  // no-argument case in ModesAndOptions. It reports start, ready and stopping as separate
  // datagrams.
  TempDir dir;
  std::string notify = dir.path() + "/notify";
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr{} zeroes sun_path, so the copied path ends with a NUL without an explicit terminator.
  notify.copy(addr.sun_path, notify.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  auto next = [&] {
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("<none>");
  };

  auto env = EnvFor(dir);
  env["NOTIFY_SOCKET"] = notify;
  ChildProcess p(kService, {}, env);
  EXPECT_EQ(next(), "STATUS=start-pending");
  EXPECT_EQ(next(), "READY=1\nSTATUS=running");
  EXPECT_EQ(LineClient::Dial(dir.path() + "/pipe").Call(R"({"proto":1,"cmd":"STATUS"})"),
            StatusReply());
  p.Signal(SIGTERM);
  EXPECT_EQ(next(), "STOPPING=1\nSTATUS=stop-pending");
  EXPECT_EQ(p.Wait(), 0);
  ::close(fd);
}

// Slow by nature: the service's wait for a request is a fixed 60 seconds.
TEST(ServiceIdleTest, SilentConnectionIsClosedAfterSixtySeconds) {
  // A connection that never sends anything is closed, and no sooner than 59 s. The 90 s read
  // bounds the wait, and the one-second allowance absorbs timing slack.
  TempDir dir;
  ChildProcess p(kService, {"--debug"}, EnvFor(dir));
  ASSERT_TRUE(WaitForPipe(dir.path() + "/pipe"));
  LineClient c = LineClient::Dial(dir.path() + "/pipe");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.ReadLine(90s).outcome, Outcome::Closed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 59s) << "closed before its 60 s were up";
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
}

}  // namespace
