#pragma once
// What the bridge's tests run it against: the real service as a child process, a
// service stand-in in this process (the real pipe server with a handler the test
// scripts and inspects), an HTTP stand-in for outside services, and the bridge itself.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "cmd/ui/bridge.hpp"
#include "internal/ipc/handler.hpp"
#include "internal/ipc/server.hpp"
#include "tests/support/child_process.hpp"

namespace testsupport {

// ravik-vpn-service --debug on private folders; RAVIK_PIPE of this process points at
// it while it lives.
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::string& program);
  ~ServiceProcess();
  bool ready() const { return ready_; }
  const std::string& pipe() const { return pipe_; }

 private:
  TempDir dir_;
  std::string pipe_;
  std::unique_ptr<ChildProcess> proc_;
  bool ready_ = false;
};

// A handler whose replies the test sets and whose calls it reads back.
class ScriptedHandler : public ipc::Handler {
 public:
  base::Result<ipc::BackendReply> Backend(const std::string& method, const std::string& path,
                                          const std::string& body) override;
  base::Result<void> Connect(const ipc::ConnectArgs& a) override;
  base::Result<void> Disconnect() override;
  base::Result<json::Raw> GetDomainTunnel() override;
  base::Result<json::Raw> GetSettings() override;
  base::Result<void> SetDomainTunnel(const json::Raw& change) override;
  base::Result<void> SetSettings(const json::Raw& r) override;
  base::Result<json::Raw> Stats() override;
  ipc::Status Status() override;
  ipc::Subscription Subscribe() override;
  base::Result<void> Switch(const ipc::SwitchArgs& a) override;
  std::vector<std::string> Tail(int n) override;

  std::vector<std::string> calls() const;

  // Replies; set before the bridge is asked.
  ipc::Status status;
  std::string settings = R"({"locale":"ru"})";
  base::Result<ipc::BackendReply> backendReply = ipc::BackendReply{200, R"({"ok":true})"};
  std::string domainView = R"({"enabled":true,"groups":[],"custom":[]})";

 private:
  void Note(std::string call);
  mutable std::mutex mu_;
  std::vector<std::string> calls_;  // guarded by mu_
};

// The real pipe server over ScriptedHandler; RAVIK_PIPE of this process points at it.
class ServiceStandIn {
 public:
  ServiceStandIn();
  ~ServiceStandIn();
  ScriptedHandler& handler() { return *handler_; }

 private:
  TempDir dir_;
  std::shared_ptr<ScriptedHandler> handler_ = std::make_shared<ScriptedHandler>();
  std::optional<platform::LocalListener> listener_;
  std::thread serving_;
};

// A loopback HTTP server for outside services and the engine's control API.
class HttpStandIn {
 public:
  HttpStandIn();
  ~HttpStandIn();
  httplib::Server& server() { return server_; }
  // Starts serving the routes registered so far, on `port` or any free one; gives
  // "http://127.0.0.1:<port>", or "" when `port` cannot be had.
  std::string Start(int port = 0);

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

struct Reply {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  std::string header(const char* name) const;
};

// The bridge in this process, dialing whatever RAVIK_PIPE names, with its web folder
// in a temporary directory. Its traffic poller reads a closed port unless `opts` name
// another, so it never touches an engine that other tests run.
class RunningBridge {
 public:
  explicit RunningBridge(ui::BridgeOptions opts = {});
  // The start-up error, or empty when the bridge is serving.
  const std::string& startError() const { return start_error_; }
  ui::Bridge& bridge() { return bridge_; }
  const std::string& webDir() const { return web_.path(); }
  int port() const { return port_; }
  const std::string& base() const { return base_; }

  // One request with the loopback Host unless `headers` give another.
  Reply Do(const std::string& method, const std::string& path, httplib::Headers headers = {},
           const std::string& body = "");
  Reply Get(const std::string& path, httplib::Headers headers = {}) {
    return Do("GET", path, std::move(headers));
  }
  Reply Post(const std::string& path, const std::string& body) {
    return Do("POST", path, {}, body);
  }

 private:
  TempDir web_;
  ui::Bridge bridge_;
  std::string base_;
  std::string start_error_;
  int port_ = 0;
};

}  // namespace testsupport
