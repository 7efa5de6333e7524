#pragma once
// The bridge: the loopback HTTP API that the front end talks to. It serves the page
// and its assets, refuses API requests that do not come from a loopback page, and
// gives the endpoints one pipe command (`call`) or one backend-proxy command
// (`backend`) per request, each on a fresh pipe connection.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

#include "cmd/ui/traffic.hpp"
#include "internal/base/error.hpp"
#include "internal/ipc/client.hpp"
#include "internal/ipc/protocol.hpp"
#include "internal/json/codec.hpp"

namespace ui {

inline constexpr int kFirstPort = 12345;
inline constexpr int kLastPort = 12360;
inline constexpr std::string_view kBridgeHost = "127.0.0.1";
// No endpoint reads more of a request body than this; the rest is discarded.
inline constexpr std::size_t kMaxBodyRead = 1'048'576;

// One request as the endpoints see it.
struct ApiRequest {
  const httplib::Request* http = nullptr;  // method, path, headers, query
  std::string body;                        // at most kMaxBodyRead bytes of the body

  const std::string& method() const { return http->method; }
  const std::string& path() const { return http->path; }
  std::string header(const char* name) const { return http->get_header_value(name); }
  // The first value of a query parameter, empty when absent.
  std::string query(const char* name) const { return http->get_param_value(name); }
};

using Writer = httplib::Response;
using ApiHandler = std::function<void(const ApiRequest&, Writer&)>;

// Written by syncTrayFlag and by settings POSTs naming "closeToTray"; the window's
// close button reads it.
extern std::atomic<bool> closeToTrayFlag;

// The poller of the running bridge, for the quit sequence; null before startBridge.
std::shared_ptr<trafficPoller> activePoller();

struct BridgeOptions {
  int firstPort = kFirstPort;
  int lastPort = kLastPort;
  trafficPoller::Options traffic;
};

struct BridgeServing;  // the listener and its serving task

class Bridge {
 public:
  // Fields are set before startBridge and only read afterwards.
  std::function<base::Result<ipc::Client>()> dial;
  std::function<void()> OnShow;                                  // may be empty
  std::function<void(const std::string& url)> openExternal;     // may be empty
  // The folder holding ui.html and assets/ (the executable's folder in the program);
  // empty when unknown, which leaves the assets unserved.
  std::string webDir;
  std::shared_ptr<trafficPoller> traffic;  // set by startBridge

  Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  // Stops serving. The program never gets here; tests do.
  ~Bridge();

  // The route table wrapped in the guard.
  ApiHandler Handler();

  base::Result<ipc::Response> call(ipc::Request req) const;
  base::Result<ipc::Response> backend(const std::string& method, const std::string& path,
                                      json::Raw body = {}) const;

  // Service-backed endpoints.
  void handleStatus(const ApiRequest& r, Writer& w);
  void handleConnect(const ApiRequest& r, Writer& w);
  void handleDisconnect(const ApiRequest& r, Writer& w);
  void handleSwitch(const ApiRequest& r, Writer& w);
  void handleSettings(const ApiRequest& r, Writer& w);
  void handleMasks(const ApiRequest& r, Writer& w);
  void handleDomainTunnel(const ApiRequest& r, Writer& w);
  void handleStats(const ApiRequest& r, Writer& w);
  void handleLog(const ApiRequest& r, Writer& w);
  void handleOpen(const ApiRequest& r, Writer& w);
  void handleShow(const ApiRequest& r, Writer& w);
  // Backend-backed endpoints.
  void handleSubscription(const ApiRequest& r, Writer& w);
  void handleLinkCode(const ApiRequest& r, Writer& w);
  void handleServers(const ApiRequest& r, Writer& w);
  // Network tools.
  void handleIP(const ApiRequest& r, Writer& w);
  void handleServicesCheck(const ApiRequest& r, Writer& w);
  void handleDiagnostics(const ApiRequest& r, Writer& w);
  void handleLatency(const ApiRequest& r, Writer& w);
  void handleServerPing(const ApiRequest& r, Writer& w);
  void handleUpdates(const ApiRequest& r, Writer& w);
  // Traffic.
  void handleTraffic(const ApiRequest& r, Writer& w);

  void serveUI(const ApiRequest& r, Writer& w);

 private:
  friend base::Result<std::string> startBridge(Bridge& b, const BridgeOptions& opts);
  std::unique_ptr<BridgeServing> serving_;
};

// Opens the listener on the first free port of the range on 127.0.0.1, creates and
// starts the traffic poller, serves on a background task and gives the base URL
// ("http://127.0.0.1:<port>/"). With no free port: "не найден свободный порт для UI: "
// and the last attempt's error, and nothing is started.
base::Result<std::string> startBridge(Bridge& b, const BridgeOptions& opts = {});

// Copies the user's "closeToTray" setting from the service into closeToTrayFlag;
// failures leave the flag as it is.
void syncTrayFlag(Bridge& b);

// ---- guard ----
ApiHandler guard(ApiHandler next);
// True when the host of "host[:port]" is 127.0.0.1, localhost or ::1, byte for byte.
bool localHostPort(std::string_view text);
// True for an empty Origin, or one whose URL names a loopback host (any port).
bool originOK(const std::string& origin);

// ---- replies ----
extern const std::string_view fallbackPage;

// JSON of `value`, HTML-safe, and a line feed; "Content-Type: application/json". The
// status stays as the handler set it (200 otherwise). Encoding failures write nothing.
template <class T>
void writeJSON(Writer& w, const T& value) {
  auto text = json::Encode(value);
  w.set_content(text ? *text + "\n" : std::string(), "application/json");
}
// The service's bytes unchanged, as JSON.
void relayJSON(Writer& w, const std::string& bytes);
// {"err": ..., "ok": ...}: the response's, or "service unavailable" and false.
void respondOK(Writer& w, const base::Result<ipc::Response>& resp);
// The plain-text error reply: status, nosniff, the message and a line feed.
void httpError(Writer& w, std::string_view message, int status);
// The first JSON value of the body, as it stands; "{}" with the decoding error when
// the body is empty or not JSON.
std::pair<std::string, std::optional<base::Error>> readAll(const ApiRequest& r);

}  // namespace ui
