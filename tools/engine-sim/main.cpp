// ravik-engine-sim: stands in for the VPN engine in tests and demos. It accepts the
// engine's command line, reads the configuration document, serves the control API
// (/connections with the document's secret) and relays real traffic through a
// loopback CONNECT proxy whose byte counts are its totals. It creates no tunnel.

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "internal/core/engine.hpp"
#include "tools/engine-sim/connect_proxy.hpp"

namespace {

// Printed on stdout with exit 0 for --help or -h, and on stderr with exit 2 for any malformed
// command line.
constexpr const char* kHelp = R"(usage: ravik-engine-sim run -c <config.json>

Stands in for the VPN engine. Serves GET /connections on the document's
experimental.clash_api.external_controller, guarded by its secret (401 with a JSON
error body when the Bearer token is wrong or missing), and a loopback HTTP CONNECT
proxy whose relayed bytes are the uploadTotal/downloadTotal it reports, and answers
GET /generate_204 with 204 (a stand-in for the connectivity check through the
tunnel). It prints "proxy 127.0.0.1:<port>" once ready.

Behaviour (RAVIK_SIM_MODE, or the first line of the file named by
RAVIK_SIM_MODE_FILE, which is read at every start and wins over the variable):
  ok                  run until killed (default)
  exit-early          exit with status 1 before becoming ready
  never-ready         run but never open the control address
  exit-after-ready    exit 50 ms after becoming ready
  die-after=<sec>     become ready, then exit after <sec> seconds
The document may also carry the mode as "ravik_sim_mode" at its top level.
)";

// A path that cannot be opened gives an empty string, which the parse in main then rejects as an
// undecodable config.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Later sources override earlier ones: the default "ok", then RAVIK_SIM_MODE, then the document's
// ravik_sim_mode, then the first line of the mode file. For example, variable exit-early with
// document never-ready gives never-ready, and an empty first line in the file keeps the earlier
// choice.
std::string Mode(const nlohmann::json& doc) {
  std::string mode = "ok";
  if (const char* env = std::getenv("RAVIK_SIM_MODE"); env != nullptr && *env != '\0') mode = env;
  if (doc.contains("ravik_sim_mode") && doc["ravik_sim_mode"].is_string()) mode = doc["ravik_sim_mode"];
  if (const char* file = std::getenv("RAVIK_SIM_MODE_FILE"); file != nullptr && *file != '\0') {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && !line.empty()) mode = line;
  }
  return mode;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (a == "-c" && i + 1 < argc) config = argv[++i];
  }
  // The -c pair may appear anywhere, but argv[1] itself must be "run".
  if (argc < 2 || std::string(argv[1]) != "run" || config.empty()) {
    std::cerr << kHelp;
    return 2;
  }
  // With exceptions off, malformed JSON gives a discarded value instead of throwing.
  nlohmann::json doc = nlohmann::json::parse(ReadFile(config), nullptr, false);
  if (doc.is_discarded()) {
    std::cerr << "FATAL: decode config " << config << "\n";
    return 1;
  }
  std::string mode = Mode(doc);
  std::cout << "sim mode " << mode << std::endl;
  if (mode == "exit-early") {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 1;
  }
  if (mode == "never-ready") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

  // Used when the document has no clash_api object or that object has no external_controller.
  std::string controller = core::engine::kControlAddress.data();
  std::string secret;
  // doc is non-const, so operator[] on a missing key inserts a null instead of throwing, and
  // is_object filters that case out.
  if (auto api = doc["experimental"]["clash_api"]; api.is_object()) {
    controller = api.value("external_controller", controller);
    secret = api.value("secret", "");
  }
  auto colon = controller.rfind(':');
  std::string host = controller.substr(0, colon);
  int port = std::atoi(controller.substr(colon + 1).c_str());

  enginesim::ConnectProxy proxy;
  if (!proxy.Start()) {
    std::cerr << "FATAL: proxy\n";
    return 1;
  }

  httplib::Server api;
  api.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  api.Get(std::string(core::engine::kConnectionsPath), [&](const httplib::Request& req, httplib::Response& res) {
    // An empty secret turns the check off; otherwise the header must equal BearerFor(secret)
    // exactly.
    if (!secret.empty() && req.get_header_value("Authorization") != core::engine::BearerFor(secret)) {
      res.status = 401;
      res.set_content(R"({"message":"Unauthorized"})", "application/json");
      return;
    }
    // The totals are the proxy's live byte counters; connections is always empty and memory is
    // always 0.
    nlohmann::json body = {{"downloadTotal", proxy.downloaded()},
                           {"uploadTotal", proxy.uploaded()},
                           {"connections", nlohmann::json::array()},
                           {"memory", 0}};
    res.set_content(body.dump(), "application/json");
  });
  // Lets tests point the watchdog's connectivity check at a running engine.
  api.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  // Binding happens before the "proxy" line is printed, so that line appears only once the control
  // port is held.
  if (!api.bind_to_port(host, port)) {
    std::cerr << "FATAL: listen " << controller << "\n";
    return 1;
  }
  std::cout << "proxy 127.0.0.1:" << proxy.port() << std::endl;
  // Runs the HTTP loop on its own thread so the main thread can carry out the timed exit modes.
  std::thread serving([&] { api.listen_after_bind(); });

  if (mode == "exit-after-ready") {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // _Exit ends the process at once without running destructors, so the joinable serving thread
    // never reaches std::thread's destructor.
    std::_Exit(1);
  }
  if (mode.starts_with("die-after=")) {
    // Parses the text after the ten characters of "die-after=": "die-after=2.5" waits 2.5 seconds,
    // and text that is not a number gives 0, so the process exits at once.
    double secs = std::atof(mode.c_str() + 10);
    std::this_thread::sleep_for(std::chrono::duration<double>(secs));
    std::cout << "sim: dying as told" << std::endl;
    std::_Exit(1);
  }
  // In the remaining modes this blocks for as long as the server listens, so the process runs
  // until it is killed.
  serving.join();
  return 0;
}
