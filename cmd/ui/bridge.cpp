#include "cmd/ui/bridge.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "cmd/ui/json_body.hpp"
#include "cmd/ui/static_files.hpp"
#include "cmd/ui/url.hpp"
#include "internal/platform/files.hpp"
#include "internal/platform/net.hpp"

namespace ui {

std::atomic<bool> closeToTrayFlag{false};

namespace {

std::mutex activeMu;
std::shared_ptr<trafficPoller> activeTraffic;  // guarded by activeMu

constexpr std::string_view kAssetsPrefix = "/assets/";
constexpr std::size_t kMaxBodyHeld = 64 * 1024 * 1024;

// One task per connection, as many as there are connections, so a slow endpoint
// (latency probes take seconds) never holds up another.
class TaskPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mu_);
      if (--running_ == 0) idle_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;  // guarded by mu_
};

}  // namespace

std::shared_ptr<trafficPoller> activePoller() {
  std::lock_guard lock(activeMu);
  return activeTraffic;
}

const std::string_view fallbackPage =
    "<!DOCTYPE html>\n"
    "<html lang=\"ru\">\n"
    "<head><meta charset=\"utf-8\"><title>RAVIKNET VPN</title></head>\n"
    "<body style=\"font-family:'Segoe UI',sans-serif;background:#0e1116;color:#e6e6e6;"
    "text-align:center;padding:40px\">\n"
    "<h2>RAVIKNET VPN</h2>\n"
    "<p>ui.html не найден рядом с приложением. Переустановите.</p>\n"
    "</body>\n"
    "</html>\n";

struct BridgeServing {
  httplib::Server server;
  std::thread task;

  ~BridgeServing() {
    server.stop();
    if (task.joinable()) task.join();
  }
};

Bridge::Bridge() = default;
Bridge::~Bridge() {
  serving_.reset();
  if (traffic) traffic->stop();
}

// ---- replies ----

void relayJSON(Writer& w, const std::string& bytes) { w.set_content(bytes, "application/json"); }

void respondOK(Writer& w, const base::Result<ipc::Response>& resp) {
  nlohmann::json out;
  if (!resp) {
    out = {{"ok", false}, {"err", "service unavailable"}};
  } else {
    out = {{"ok", resp->ok}, {"err", resp->err}};
  }
  writeJSON(w, out);
}

void httpError(Writer& w, std::string_view message, int status) {
  w.status = status;
  w.set_header("X-Content-Type-Options", "nosniff");
  w.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

std::pair<std::string, std::optional<base::Error>> readAll(const ApiRequest& r) {
  auto value = firstJSONValue(r.body);
  if (!value) return {"{}", value.error()};
  return {std::move(*value), std::nullopt};
}

// ---- pipe access ----

base::Result<ipc::Response> Bridge::call(ipc::Request req) const {
  if (!dial) return base::Fail("bridge: no pipe dialer");
  auto client = dial();
  if (!client) return std::unexpected(client.error());
  auto resp = client->Call(std::move(req));
  (void)client->Close();
  return resp;
}

base::Result<ipc::Response> Bridge::backend(const std::string& method, const std::string& path,
                                            json::Raw body) const {
  if (!dial) return base::Fail("bridge: no pipe dialer");
  auto client = dial();
  if (!client) return std::unexpected(client.error());
  auto resp = client->Backend(method, path, std::move(body));
  (void)client->Close();
  return resp;
}

// ---- guard ----

bool localHostPort(std::string_view text) {
  std::string host(text);
  if (auto hp = splitHostPort(text)) host = hp->host;
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool originOK(const std::string& origin) {
  if (origin.empty()) return true;
  auto u = parseURL(origin);
  if (!u) return false;
  return localHostPort(u->hostPort);
}

ApiHandler guard(ApiHandler next) {
  return [next = std::move(next)](const ApiRequest& r, Writer& w) {
    if (r.path().starts_with("/api/") &&
        !(localHostPort(r.header("Host")) && originOK(r.header("Origin")))) {
      httpError(w, "forbidden", 403);
      return;
    }
    next(r, w);
  };
}

// ---- page ----

void Bridge::serveUI(const ApiRequest& r, Writer& w) {
  if (r.path() != "/") {
    httpError(w, "404 page not found", 404);
    return;
  }
  // Read anew every time, so a replaced or deleted page shows at once.
  auto page = webDir.empty() ? base::Result<std::string>(base::Fail("no web folder"))
                             : platform::ReadFile(webDir + "/ui.html");
  w.set_content(page ? *page : std::string(fallbackPage), "text/html; charset=utf-8");
}

// ---- routing ----

ApiHandler Bridge::Handler() {
  using Method = void (Bridge::*)(const ApiRequest&, Writer&);
  struct Route {
    std::string_view path;
    Method handler;
  };
  // In the order of registration; "/" catches every path no other route matches.
  static constexpr Route kRoutes[] = {
      {"/api/status", &Bridge::handleStatus},
      {"/api/connect", &Bridge::handleConnect},
      {"/api/disconnect", &Bridge::handleDisconnect},
      {"/api/switch", &Bridge::handleSwitch},
      {"/api/settings", &Bridge::handleSettings},
      {"/api/masks", &Bridge::handleMasks},
      {"/api/subscription", &Bridge::handleSubscription},
      {"/api/link-code", &Bridge::handleLinkCode},
      {"/api/servers", &Bridge::handleServers},
      {"/api/ip", &Bridge::handleIP},
      {"/api/services-check", &Bridge::handleServicesCheck},
      {"/api/domain-tunnel", &Bridge::handleDomainTunnel},
      {"/api/traffic", &Bridge::handleTraffic},
      {"/api/stats", &Bridge::handleStats},
      {"/api/diagnostics", &Bridge::handleDiagnostics},
      {"/api/latency", &Bridge::handleLatency},
      {"/api/server-ping", &Bridge::handleServerPing},
      {"/api/updates", &Bridge::handleUpdates},
      {"/api/log", &Bridge::handleLog},
      {"/api/open", &Bridge::handleOpen},
      {"/api/show", &Bridge::handleShow},
  };
  // Assets are served only when the program knows where it lives.
  std::string assets = webDir.empty() ? std::string() : webDir + "/assets";
  return guard([this, assets](const ApiRequest& r, Writer& w) {
    const std::string& path = r.path();
    for (const auto& route : kRoutes) {
      if (path == route.path) {
        (this->*route.handler)(r, w);
        return;
      }
    }
    if (!assets.empty() && path.starts_with(kAssetsPrefix)) {
      serveStatic(assets, std::string_view(path).substr(kAssetsPrefix.size()), r, w);
      return;
    }
    serveUI(r, w);
  });
}

// ---- listener ----

base::Result<std::string> startBridge(Bridge& b, const BridgeOptions& opts) {
  auto serving = std::make_unique<BridgeServing>();
  httplib::Server& srv = serving->server;
  // Both apply to the listening socket, so they come before binding. The "first free
  // port" rule needs a bind of a taken port to fail; and as headers and body go out in
  // separate writes, a kept-alive connection would otherwise wait on the peer's delayed
  // acknowledgement (about 40 ms) for every reply.
  srv.set_socket_options([](socket_t s) { platform::SetReuseAddrOnly(s); });
  srv.set_tcp_nodelay(true);
  int port = 0;
  std::optional<base::Error> last;
  for (int p = opts.firstPort; p <= opts.lastPort; ++p) {
    if (srv.bind_to_port(std::string(kBridgeHost), p)) {
      port = p;
      break;
    }
    // The library gives no reason; ask the system why this port cannot be had.
    auto why = platform::CheckTCPListen(std::string(kBridgeHost), p);
    last = why ? base::Error(fmt::format("listen tcp {}:{}: bind failed", kBridgeHost, p))
               : why.error();
  }
  if (port == 0) {
    base::Error cause = last.value_or(base::Error("empty port range"));
    return base::Fail("не найден свободный порт для UI: ", cause);
  }

  b.traffic = std::make_shared<trafficPoller>(opts.traffic);
  {
    std::lock_guard lock(activeMu);
    activeTraffic = b.traffic;
  }
  b.traffic->start();

  ApiHandler handler = b.Handler();
  srv.new_task_queue = [] { return new TaskPerConnection(); };
  srv.set_keep_alive_max_count(1000);
  // Bodies held whole (those of GET and friends) stay within a bound.
  srv.set_payload_max_length(kMaxBodyHeld);
  // Bodies are read through the content reader so that no more than kMaxBodyRead bytes
  // are held; the rest is read and dropped.
  auto withBody = [handler](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
    ApiRequest r{.http = &req};
    auto keep = [&r](const char* data, std::size_t n) {
      std::size_t room = kMaxBodyRead - r.body.size();
      r.body.append(data, std::min(n, room));
      return true;
    };
    if (req.is_multipart_form_data()) {
      reader([](const httplib::MultipartFormData&) { return true; }, keep);
    } else {
      reader(keep);
    }
    handler(r, res);
  };
  auto noBody = [handler](const httplib::Request& req, httplib::Response& res) {
    ApiRequest r{.http = &req};
    r.body = req.body.substr(0, kMaxBodyRead);
    handler(r, res);
  };
  const std::string any = ".*";
  using Plain = httplib::Server::Handler;
  using Streamed = httplib::Server::HandlerWithContentReader;
  srv.Get(any, Plain(noBody));
  srv.Options(any, Plain(noBody));
  srv.Post(any, Streamed(withBody)).Post(any, Plain(noBody));
  srv.Put(any, Streamed(withBody)).Put(any, Plain(noBody));
  srv.Patch(any, Streamed(withBody)).Patch(any, Plain(noBody));
  srv.Delete(any, Streamed(withBody)).Delete(any, Plain(noBody));

  serving->task = std::thread([&srv] { (void)srv.listen_after_bind(); });
  // A stop that comes before the server runs would be lost; let it get going first.
  for (int i = 0; i < 500 && !srv.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  b.serving_ = std::move(serving);
  return fmt::format("http://{}:{}/", kBridgeHost, port);
}

}  // namespace ui
