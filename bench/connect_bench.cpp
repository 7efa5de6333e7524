// CONNECT to "connected" against the engine stand-in, with the real delays, minus the
// sequence's fixed pauses: what the connect sequence itself costs.
//
//   ravik-connect-bench [rounds, default 5]

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/dev_backend_process.hpp"
#include "tests/support/line_client.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

  testsupport::DevBackendProcess backend;
  testsupport::TempDir dir;
  std::string pipe = dir.path() + "/pipe";
  std::string engine = dir.path() + "/rn-core";
  // The engine binary is copied into the temp directory, and that copy's path is passed as
  // RAVIK_ENGINE.
  std::filesystem::copy_file(RAVIK_ENGINE_SIM_BIN, engine);
  // The file is passed to the service through RAVIK_MACHINE_ID_FILE.
  std::ofstream(dir.path() + "/machine-id") << "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";
  auto env = backend.Env();
  env.insert({{"INVOCATION_ID", ""}, {"NOTIFY_SOCKET", ""}, {"ProgramData", dir.path()},
              {"RAVIK_PIPE", pipe}, {"RAVIK_MACHINE_KEY", dir.path() + "/machine.key"},
              {"RAVIK_MACHINE_ID_FILE", dir.path() + "/machine-id"}, {"RAVIK_ENGINE", engine},
              {"RAVIK_URL_TUNNEL_PROBE", "http://127.0.0.1:9091/generate_204"}});
  testsupport::ChildProcess service(RAVIK_SERVICE_BIN, {"--debug"}, env);
  // Waits up to about 10 s for the service's pipe to accept connections.
  for (int i = 0; i < 1000 && !platform::DialLocal(pipe, 0ms); ++i) std::this_thread::sleep_for(10ms);

  // A separate long-lived connection receives state events; the first line read after subscribing
  // is discarded.
  auto events = testsupport::LineClient::Dial(pipe);
  events.Send(R"({"proto":1,"cmd":"SUBSCRIBE_STATE"})" "\n");
  events.ReadLine();
  // Reads events, each wait up to 60 s, until status.state equals `state`. It returns false on a
  // timeout or closed stream, which makes main exit 1. The total wait has no bound while other
  // states keep arriving.
  auto wait_for = [&](const std::string& state) {
    for (;;) {
      auto r = events.ReadLine(60s);
      if (r.outcome != testsupport::LineClient::Outcome::Line) return false;
      if (nlohmann::json::parse(r.line)["status"]["state"] == state) return true;
    }
  };
  // Fixed pauses of a start: 400 ms after killing strays, 2 s after readiness, and at
  // most one 300 ms readiness poll.
  const double fixed_ms = 400 + 2000;
  std::vector<double> totals;
  // Each round times CONNECT until "connected", then disconnects and waits for "disconnected", so
  // the next round starts from the same state.
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    // Each command uses a fresh connection, and its reply is not checked; success is judged only
    // by the state event.
    testsupport::LineClient::Dial(pipe).Call(R"({"proto":1,"cmd":"CONNECT"})");
    if (!wait_for("connected")) return 1;
    totals.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    testsupport::LineClient::Dial(pipe).Call(R"({"proto":1,"cmd":"DISCONNECT"})");
    if (!wait_for("disconnected")) return 1;
  }
  std::sort(totals.begin(), totals.end());
  // The median is the element at size/2: the third of 5 rounds, or the upper middle of 4.
  double median = totals[totals.size() / 2];
  fmt::print("CONNECT -> connected: median {:.0f} ms (min {:.0f}, max {:.0f}) over {} rounds; "
             "minus the fixed 2400 ms: {:.0f} ms (includes the backend fetch over TLS, the "
             "engine's start and up to one 300 ms readiness poll)\n",
             median, totals.front(), totals.back(), rounds, median - fixed_ms);
  service.Signal(SIGTERM);
  service.Wait();
  return 0;
}
