// ravik-vpn-ui --headless as a real process: start-up, single instance, the
// backend-backed endpoints through the real service and the dev backend, and quitting.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "tests/support/bridge_harness.hpp"
#include "tests/support/dev_backend_process.hpp"
#include "tests/support/private_machine.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::DevBackendProcess;
using testsupport::TempDir;

const std::string kUI = RAVIK_UI_BIN;

// The desktop program on a private session folder and pipe.
class UIProcess {
 public:
  UIProcess(const std::string& runtimeDir, const std::string& pipe)
      : proc_(kUI, {"--headless"}, {{"XDG_RUNTIME_DIR", runtimeDir}, {"RAVIK_PIPE", pipe}}) {}
  // The base URL it printed, or "" when none came within the time.
  std::string WaitForURL() {
    for (int i = 0; i < 1000; ++i) {
      std::string out = proc_.Stdout();
      if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
      if (proc_.Wait(10ms)) return "";
    }
    return "";
  }
  ChildProcess& proc() { return proc_; }

 private:
  ChildProcess proc_;
};

struct Http {
  int port;
  httplib::Result Get(const std::string& path) { return Client().Get(path); }
  httplib::Result Post(const std::string& path) { return Client().Post(path); }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30s);
    return c;
  }
};

int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

TEST(UIProgramTest, ServesTheBackendThroughTheServiceAndKeepsOneCopy) {
  DevBackendProcess backend;
  ASSERT_FALSE(backend.base().empty()) << backend.Output();
  TempDir dir;
  std::string pipe = dir.path() + "/pipe";
  auto env = backend.Env();
  env.merge(testsupport::PrivateServiceEnv(dir.path(), pipe, "5c6b3f0e2a9d4e7f8a1b2c3d4e5f6a7b\n"));
  ChildProcess service(RAVIK_SERVICE_BIN, {"--debug"}, env);
  for (int i = 0; i < 1000 && !platform::DialLocal(pipe, 0ms); ++i) std::this_thread::sleep_for(10ms);

  UIProcess ui(dir.path(), pipe);
  std::string url = ui.WaitForURL();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << ui.proc().Stderr();
  EXPECT_TRUE(url.ends_with("/"));
  Http http{PortOf(url)};

  auto sub = http.Get("/api/subscription");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->status, 200);
  EXPECT_EQ(sub->body.find("_offline"), std::string::npos) << sub->body;
  auto servers = http.Get("/api/servers");
  ASSERT_TRUE(servers);
  EXPECT_EQ(servers->status, 200);
  EXPECT_NE(servers->body.find("\"de-1\""), std::string::npos) << servers->body;

  // A refused subscription falls back to the offline record.
  backend.SetMode("401-always", "/api/v1/subscription");
  sub = http.Get("/api/subscription");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->status, 502);
  EXPECT_NE(sub->body.find("\"_offline\":true"), std::string::npos);

  // The link code passes a backend error on as it came.
  backend.SetMode("5xx", "/api/v1/link/generate-code");
  backend.Reset();
  auto code = http.Post("/api/link-code");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->status, 200);
  EXPECT_NE(code->body.find("error"), std::string::npos) << code->body;
  auto wrongMethod = http.Get("/api/link-code");
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 405);
  auto calls = backend.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "POST /api/v1/link/generate-code"), 1)
      << testing::PrintToString(calls);

  // A second start leaves the first running and ends at once.
  UIProcess second(dir.path(), pipe);
  EXPECT_EQ(second.proc().Wait(5s), 0) << second.proc().Stderr();
  EXPECT_EQ(second.proc().Stdout(), "");
  ASSERT_TRUE(http.Get("/api/status"));

  ui.proc().Signal(SIGTERM);
  EXPECT_EQ(ui.proc().Wait(5s), 0);
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

TEST(UIProgramTest, QuittingDropsTheVPN) {
  testsupport::ServiceStandIn service;  // sets RAVIK_PIPE for this process
  TempDir dir;
  UIProcess ui(dir.path(), std::getenv("RAVIK_PIPE"));
  ASSERT_FALSE(ui.WaitForURL().empty()) << ui.proc().Stderr();
  ui.proc().Signal(SIGINT);
  EXPECT_EQ(ui.proc().Wait(5s), 0);
  auto calls = service.handler().calls();
  EXPECT_EQ(calls.back(), "DISCONNECT") << testing::PrintToString(calls);
  // The start-up sync read the settings first.
  EXPECT_EQ(calls.front(), "GET_SETTINGS");
}

TEST(UIProgramTest, ServiceStoppedEndsQuickly) {
  TempDir dir;
  auto t0 = std::chrono::steady_clock::now();
  UIProcess ui(dir.path(), dir.path() + "/absent");
  EXPECT_EQ(ui.proc().Wait(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_TRUE(ui.proc().Stderr().starts_with(
      "ui: служба ravik-vpn-service недоступна (запущена ли она?): dial " + dir.path() +
      "/absent: No such file or directory"))
      << ui.proc().Stderr();
  EXPECT_EQ(ui.proc().Stdout(), "");
}

}  // namespace
