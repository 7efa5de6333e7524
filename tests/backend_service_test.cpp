// The BACKEND pipe command end to end: the real service process, talking to the real
// dev backend over pinned TLS.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/dev_backend_process.hpp"
#include "tests/support/private_machine.hpp"
#include "tests/support/line_client.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::ChildProcess;
using testsupport::DevBackendProcess;
using testsupport::LineClient;
using testsupport::TempDir;

// One service process with its own data directory and machine, trusting `backend`.
class ServiceUnderTest {
 public:
  // Merges the backend's environment with a private data directory, pipe and machine id, starts
  // the service with --debug, then polls the pipe up to 1000 times at 10 ms (about ten seconds)
  // until it accepts a connection. Construction itself does not fail if the pipe never opens.
  ServiceUnderTest(const DevBackendProcess& backend, const std::string& machineId) {
    auto env = backend.Env();
    env.merge(testsupport::PrivateServiceEnv(dir_.path(), pipe_, machineId));
    proc_ = std::make_unique<ChildProcess>(RAVIK_SERVICE_BIN, std::vector<std::string>{"--debug"},
                                           env);
    for (int i = 0; i < 1000 && !platform::DialLocal(pipe_, 0ms); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }
  // Every test also checks that the service exits with status 0 on SIGTERM after whatever it was
  // made to do. Stderr is printed if it does not.
  ~ServiceUnderTest() {
    proc_->Signal(SIGTERM);
    EXPECT_EQ(proc_->Wait(), 0) << proc_->Stderr();
  }

  // Each call opens a fresh connection on the pipe.
  LineClient Dial() { return LineClient::Dial(pipe_); }

  // Sends one BACKEND request and gives the reply line.
  std::string Backend(const std::string& method, const std::string& path, const json& body = {}) {
    // The request carries proto 1, cmd BACKEND and a backend object holding the method and path
    // exactly as given, so tests can pass malformed values through untouched.
    json req = {{"proto", 1}, {"cmd", "BACKEND"}, {"backend", {{"method", method}, {"path", path}}}};
    // The default argument is a null json, so a call without a body sends no "body" key at all
    // rather than an empty object.
    if (!body.is_null()) req["backend"]["body"] = body;
    return Dial().Call(req.dump());
  }

  // Everything the service has written: its log and its stored files.
  std::string DataDirContents() const {
    std::string all;
    // Walks the RavikNet folder of the data directory and joins every regular file into one
    // string, so a single find covers the log and all stored files. The directory iterator throws
    // if that folder does not exist.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path() + "/RavikNet")) {
      if (e.is_regular_file()) all += testsupport::ReadWholeFile(e.path().string());
    }
    return all;
  }

 private:
  // Declared before pipe_ because pipe_'s initializer reads dir_.path(). Members are built in
  // declaration order and destroyed in reverse, so proc_ goes before the directory it writes into.
  TempDir dir_;
  std::string pipe_ = dir_.path() + "/pipe";
  std::unique_ptr<ChildProcess> proc_;
};

// Thirty-two lowercase hex digits with a trailing newline. The last test shows that braces, dashes
// and upper case give the same device.
constexpr const char* kMachineId = "5c6b3f0e2a9d4e7f8a1b2c3d4e5f6a7b\n";

TEST(BackendCommandTest, EveryBackendStatusComesBackAsOkWithCodeAndBody) {
  DevBackendProcess backend;
  ASSERT_FALSE(backend.base().empty()) << backend.Output();
  ServiceUnderTest svc(backend, kMachineId);
  std::vector<std::string> replies;
  // Every reply is kept so that, at the end, each one can be searched for issued tokens.
  auto backendCall = [&](const std::string& method, const std::string& path, const json& body = {}) {
    replies.push_back(svc.Backend(method, path, body));
    return replies.back();
  };

  json servers = json::parse(backendCall("GET", "/api/v1/servers"));
  EXPECT_EQ(servers["ok"], true);
  EXPECT_EQ(servers["code"], 200);
  EXPECT_EQ(servers["body"][0]["id"], "nl-1");
  // The first BACKEND call registers the device before the call itself, so two backend calls are
  // recorded for one request.
  EXPECT_EQ(backend.Calls(),
            (std::vector<std::string>{"POST /api/auth/register-device", "GET /api/v1/servers"}))
      << "the first backend call registers first";

  // An unknown path is still ok:true. The backend's status travels in "code" and its JSON body is
  // embedded as a value, not as a string.
  EXPECT_EQ(backendCall("GET", "/api/v1/no/such"),
            R"({"proto":1,"ok":true,"code":404,"body":{"error":"not found"}})");

  // Clears what the backend recorded, so Requests()[0] below is the generate-code call.
  backend.Reset();
  json link = json::parse(backendCall("POST", "/api/v1/link/generate-code", {{"note", "<&>"}}));
  EXPECT_EQ(link["code"], 200);
  EXPECT_EQ(link["body"]["code"].get<std::string>().size(), 6u);
  json sent = backend.Requests()[0];
  EXPECT_EQ(sent["body"], R"({"note":"\u003c\u0026\u003e"})");
  // The recorded headers keep each value in an array.
  EXPECT_EQ(sent["headers"]["content-type"], json::array({"application/json"}));

  backend.SetMode("401-always", "/api/v1/subscription");
  // A 401 from the backend is relayed as ok with code 401. The token check below expects a refresh
  // to have been issued after it.
  EXPECT_EQ(backendCall("GET", "/api/v1/subscription"),
            R"({"proto":1,"ok":true,"code":401,"body":{"error":"unauthorized"}})");

  // A body that is not JSON cannot travel as the reply's raw body: the client gets an
  // error reply instead of silence, and the connection goes on.
  backend.SetMode("non-json", "/api/v1/servers");
  // One connection is used for both calls to show that it stays usable after the reply could not
  // be written.
  LineClient c = svc.Dial();
  EXPECT_EQ(c.Call(R"({"proto":1,"cmd":"BACKEND","backend":{"method":"GET","path":"/api/v1/servers"}})"),
            R"({"proto":1,"ok":false,"err":"ipc: ответ не удалось записать как JSON"})");
  EXPECT_TRUE(c.Call(R"({"proto":1,"cmd":"STATUS"})")
                  .starts_with(R"({"proto":1,"ok":true,"status":{"state":"disconnected")"));

  // Every token the backend issued, including the refresh, must be absent from every relayed reply
  // and from everything the service stored.
  auto issued = backend.Issued();
  ASSERT_GE(issued.size(), 4u) << "registration and the refresh after the 401";
  std::string stored = svc.DataDirContents();
  for (const auto& token : issued) {
    for (const auto& r : replies) EXPECT_EQ(r.find(token), std::string::npos) << r;
    EXPECT_EQ(stored.find(token), std::string::npos) << "a token in the log or a file in clear";
  }
}

TEST(BackendCommandTest, AllowlistRefusesWithoutTouchingTheNetwork) {
  DevBackendProcess backend;
  ASSERT_FALSE(backend.base().empty()) << backend.Output();
  ServiceUnderTest svc(backend, kMachineId);
  // Refusal messages end with the offending value in quoted form, with control characters and
  // quotes escaped as the cases show.
  const std::string method = "backend: метод не разрешён: ";
  const std::string path = "backend: путь не разрешён: ";
  struct Case {
    std::string method;
    std::string path;
    std::string err;  // "" when the call is let through
  };
  // Only upper-case GET and POST pass. Paths must lie under /api/v1/ with no scheme, no double
  // slash, no dot segments, no whitespace, @, backslash or CR/LF. register-device is refused even
  // though the service calls it itself. A query string is allowed.
  const Case cases[] = {
      {"get", "/api/v1/servers", method + R"("get")"},
      {"PUT", "/api/v1/servers", method + R"("PUT")"},
      {"", "/api/v1/servers", method + R"("")"},
      {"GET\n", "/api/v1/servers", method + R"("GET\n")"},
      {"GET", "/api/v1", path + R"("/api/v1")"},
      {"GET", "/api/v2/servers", path + R"("/api/v2/servers")"},
      {"POST", "/api/auth/register-device", path + R"("/api/auth/register-device")"},
      {"GET", "https://evil.example/api/v1/x", path + R"("https://evil.example/api/v1/x")"},
      {"GET", "/api/v1//evil.example/x", path + R"("/api/v1//evil.example/x")"},
      {"GET", "/api/v1/../auth/register-device", path + R"("/api/v1/../auth/register-device")"},
      {"GET", "/api/v1/servers/..", path + R"("/api/v1/servers/..")"},
      {"GET", "/api/v1/a b", path + R"("/api/v1/a b")"},
      {"GET", "/api/v1/a\tb", path + R"("/api/v1/a\tb")"},
      {"GET", "/api/v1/me@evil.example", path + R"("/api/v1/me@evil.example")"},
      {"GET", "/api/v1/x\\y", path + R"("/api/v1/x\\y")"},
      {"GET", "/api/v1/x\r\nHost: evil", path + R"("/api/v1/x\r\nHost: evil")"},
      {"GET", "/api/v2/\"q\"\x01", path + R"("/api/v2/\"q\"\x01")"},
      {"GET", "/api/v1/servers", ""},
      {"GET", "/api/v1/servers?country=nl&page=2", ""},
  };
  for (const auto& c : cases) {
    // The trace dumps both values as JSON so that control characters show up readably in failures.
    SCOPED_TRACE(json(c.method).dump() + " " + json(c.path).dump());
    json reply = json::parse(svc.Backend(c.method, c.path));
    if (c.err.empty()) {
      EXPECT_EQ(reply["ok"], true);
      EXPECT_EQ(reply["code"], 200);
    } else {
      // A refusal is exactly proto, ok:false and err, with no code or body.
      EXPECT_EQ(reply, json({{"proto", 1}, {"ok", false}, {"err", c.err}}));
    }
  }
  // Only one registration plus the two allowed calls reach the backend; refused calls never touch
  // the network.
  EXPECT_EQ(backend.Calls(), (std::vector<std::string>{"POST /api/auth/register-device",
                                                       "GET /api/v1/servers",
                                                       "GET /api/v1/servers?country=nl&page=2"}));
}

TEST(BackendCommandTest, MachineIdInBracesAndUpperCaseGivesTheSameDevice) {
  DevBackendProcess backend;
  ASSERT_FALSE(backend.base().empty()) << backend.Output();
  std::vector<std::string> ids;
  // The first id is upper case in braces with dashes and a newline; the second is lower case with
  // dashes and no newline.
  for (const char* machine : {"{5C6B3F0E-2A9D-4E7F-8A1B-2C3D4E5F6A7B}\n",
                              "5c6b3f0e-2a9d-4e7f-8a1b-2c3d4e5f6a7b"}) {
    SCOPED_TRACE(machine);
    // Each iteration resets the backend and starts a new service with its own data directory, so
    // Requests()[0] is that service's fresh registration.
    backend.Reset();
    ServiceUnderTest svc(backend, machine);
    EXPECT_EQ(json::parse(svc.Backend("GET", "/api/v1/servers"))["code"], 200);
    json sent = backend.Requests();
    ASSERT_FALSE(sent.empty());
    // The recorded body is a JSON string, so it is parsed again to read device_id.
    ids.push_back(json::parse(sent[0]["body"].get<std::string>())["device_id"]);
  }
  ASSERT_EQ(ids.size(), 2u);
  // The device id is "win-" followed by 32 lowercase hex digits, so separators, braces and case
  // are all dropped.
  EXPECT_TRUE(std::regex_match(ids[0], std::regex("win-[0-9a-f]{32}"))) << ids[0];
  EXPECT_EQ(ids[0], ids[1]);
}

}  // namespace
