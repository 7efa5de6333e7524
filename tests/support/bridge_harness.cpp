/*
 * Builds what a bridge test runs against and tears each piece down in its destructor.
 * ServiceProcess spawns the service program with a private data folder and pipe, then polls the
 * pipe until it answers. ServiceStandIn serves the real pipe server over a ScriptedHandler on a
 * background thread, and the handler records each call as a text line that the test reads back
 * through calls(). Both point this process's pipe variable at their pipe, so a RunningBridge built
 * afterwards dials whichever one exists. HttpStandIn runs a loopback HTTP server on its own
 * thread, and RunningBridge starts the bridge and sends it single requests through Do.
 */
#include "tests/support/bridge_harness.hpp"

#include <signal.h>
#include <stdlib.h>

#include <chrono>

#include "internal/ipc/client.hpp"

namespace testsupport {

using namespace std::chrono_literals;

ServiceProcess::ServiceProcess(const std::string& program) : pipe_(dir_.path() + "/pipe") {
  // Mapping INVOCATION_ID and NOTIFY_SOCKET to empty strings removes them from the child's
  // environment (see ChildProcess), so the service sees neither inherited value; the data folder,
  // pipe and machine key all sit under the temporary directory.
  proc_ = std::make_unique<ChildProcess>(
      program, std::vector<std::string>{"--debug"},
      std::map<std::string, std::string>{{"INVOCATION_ID", ""},
                                         {"NOTIFY_SOCKET", ""},
                                         {"ProgramData", dir_.path()},
                                         {"RAVIK_PIPE", pipe_},
                                         {"RAVIK_MACHINE_KEY", dir_.path() + "/machine.key"}});
  ::setenv("RAVIK_PIPE", pipe_.c_str(), 1);
  // Polls up to 1000 times with a 10 ms pause, about ten seconds, dialing with a zero timeout; if
  // the pipe never answers, ready_ stays false and the constructor still returns, so tests check
  // ready().
  for (int i = 0; i < 1000 && !ready_; ++i) {
    ready_ = platform::DialLocal(pipe_, 0ms).has_value();
    if (!ready_) std::this_thread::sleep_for(10ms);
  }
}

ServiceProcess::~ServiceProcess() {
  // SIGTERM first, then Wait with ChildProcess's default 10-second limit; a child still running
  // after that is killed and reaped by ChildProcess's destructor.
  proc_->Signal(SIGTERM);
  proc_->Wait();
}

// ---- ScriptedHandler ----

void ScriptedHandler::Note(std::string call) {
  // Handler calls arrive on the server thread while the test reads calls() from its own, so both
  // sides take the mutex.
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> ScriptedHandler::calls() const {
  std::lock_guard lock(mu_);
  // Returns a copy taken under the lock, so the caller can iterate it while the server keeps
  // appending.
  return calls_;
}

base::Result<ipc::BackendReply> ScriptedHandler::Backend(const std::string& method,
                                                         const std::string& path,
                                                         const std::string& body) {
  // The body follows a space only when non-empty, e.g. Backend("GET", "/x", "") notes "BACKEND GET
  // /x".
  Note("BACKEND " + method + " " + path + (body.empty() ? "" : " " + body));
  return backendReply;
}
base::Result<void> ScriptedHandler::Connect(const ipc::ConnectArgs& a) {
  // Records the arguments as their JSON encoding so tests can compare the whole payload as text.
  Note("CONNECT " + *json::Encode(a));
  return {};
}
base::Result<void> ScriptedHandler::Disconnect() {
  Note("DISCONNECT");
  return {};
}
base::Result<json::Raw> ScriptedHandler::GetDomainTunnel() {
  Note("GET_DOMAIN_TUNNEL");
  return json::Raw(domainView);
}
base::Result<json::Raw> ScriptedHandler::GetSettings() {
  Note("GET_SETTINGS");
  return json::Raw(settings);
}
base::Result<void> ScriptedHandler::SetDomainTunnel(const json::Raw& change) {
  Note("SET_DOMAIN_TUNNEL " + change.text);
  return {};
}
base::Result<void> ScriptedHandler::SetSettings(const json::Raw& r) {
  Note("SET_SETTINGS " + r.text);
  return {};
}
// Stats is not noted, so it never appears in calls(), and it always replies with an empty session
// list.
base::Result<json::Raw> ScriptedHandler::Stats() { return json::Raw(R"({"sessions":[]})"); }
ipc::Status ScriptedHandler::Status() {
  Note("STATUS");
  return status;
}
ipc::Subscription ScriptedHandler::Subscribe() {
  // Capacity 8; the returned closer closes the channel, so a reader sees the stream end. This
  // handler pushes no statuses into it.
  auto q = std::make_shared<base::Channel<ipc::Status>>(8);
  return {q, [q] { q->Close(); }};
}
base::Result<void> ScriptedHandler::Switch(const ipc::SwitchArgs& a) {
  Note("SWITCH " + *json::Encode(a));
  return {};
}
std::vector<std::string> ScriptedHandler::Tail(int n) {
  Note("LOG " + std::to_string(n));
  // Records the requested count but returns the same two lines whatever n is.
  return {"a", "b"};
}

// ---- ServiceStandIn ----

ServiceStandIn::ServiceStandIn() {
  std::string path = dir_.path() + "/pipe";
  // The listener exists before the pipe variable is set and before the server thread starts, so a
  // bridge reading the variable finds a pipe already accepting.
  listener_.emplace(*platform::LocalListener::Listen(path));
  ::setenv("RAVIK_PIPE", path.c_str(), 1);
  serving_ = std::thread([this] { (void)ipc::Server(handler_).Serve(*listener_); });
}

// Closing the listener before the join is what lets Serve end on the server thread; joining first
// would block.
ServiceStandIn::~ServiceStandIn() {
  listener_->Close();
  serving_.join();
}

// ---- HttpStandIn ----

HttpStandIn::HttpStandIn() = default;

std::string HttpStandIn::Start(int port) {
  if (port > 0) {
    // No SO_REUSEPORT (httplib's default), so the port is really ours.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A fixed port that cannot be bound yields an empty string, and no thread is started.
    if (!server_.bind_to_port("127.0.0.1", port)) return "";
    port_ = port;
  } else {
    // bind_to_any_port picks a free port and returns its number.
    port_ = server_.bind_to_any_port("127.0.0.1");
  }
  // The loop below waits until the server reports running, so the returned URL accepts connections
  // at once.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  return "http://127.0.0.1:" + std::to_string(port_);
}

HttpStandIn::~HttpStandIn() {
  server_.stop();
  // Guarded because Start may never have run, or may have failed before creating the thread.
  if (thread_.joinable()) thread_.join();
}

// ---- RunningBridge ----

std::string Reply::header(const char* name) const {
  auto it = headers.find(name);
  // A missing header gives an empty string.
  return it == headers.end() ? std::string() : it->second;
}

RunningBridge::RunningBridge(ui::BridgeOptions opts) {
  // Only the default poller URL is replaced, with port 9 on loopback; a URL set by the test is
  // kept.
  if (opts.traffic.url == ui::trafficPoller::Options{}.url) {
    opts.traffic.url = "http://127.0.0.1:9/connections";
  }
  // Each dial opens a new pipe connection with a 5-second limit and passes a dial error on as the
  // Result's error.
  bridge_.dial = []() -> base::Result<ipc::Client> {
    auto conn = ipc::DialPipe(5s);
    if (!conn) return std::unexpected(conn.error());
    return ipc::NewClient(std::move(*conn));
  };
  bridge_.webDir = web_.path();
  auto url = ui::startBridge(bridge_, opts);
  // On failure base_ stays empty and port_ stays 0; callers check startError().
  if (!url) {
    start_error_ = url.error().text();
    return;
  }
  base_ = *url;
  port_ = std::stoi(base_.substr(base_.rfind(':') + 1));
}

Reply RunningBridge::Do(const std::string& method, const std::string& path,
                        httplib::Headers headers, const std::string& body) {
  // A new client for each call, with up to 30 seconds to read the reply.
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(30s);
  // Host is added only when absent, so a test can pass its own.
  if (headers.find("Host") == headers.end()) {
    headers.emplace("Host", "127.0.0.1:" + std::to_string(port_));
  }
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = std::move(headers);
  req.body = body;
  // Content-Type is set only for a non-empty body.
  if (!body.empty()) req.set_header("Content-Type", "application/json");
  httplib::Response res;
  httplib::Error err = httplib::Error::Success;
  // A transport failure gives status -1 with the error's text as body, which tests can tell apart
  // from any HTTP status.
  if (!client.send(req, res, err)) return Reply{-1, httplib::to_string(err), {}};
  return Reply{res.status, res.body, res.headers};
}

}  // namespace testsupport
