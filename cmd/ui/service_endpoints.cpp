// Endpoints that turn the front end's actions into one pipe command each, with a fixed
// reply for a service that cannot be reached; and the three that need no service.

#include <nlohmann/json.hpp>

#include "cmd/ui/bridge.hpp"
#include "cmd/ui/json_body.hpp"
#include "cmd/ui/url.hpp"
#include "internal/core/masks.hpp"

namespace ui {
namespace {

constexpr std::int64_t kLogTail = 300;
constexpr std::string_view kEmptyStats = R"({"sessions":[],"monthUpBytes":0,"monthDownBytes":0})";

// The one key of the settings the bridge itself reads.
struct trayFlagOnly {
  std::optional<bool> closeToTray;
  static constexpr std::string_view kJsonName = "Settings";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("closeToTray", &trayFlagOnly::closeToTray)};
  }
};

ipc::Request Cmd(std::string_view cmd) { return ipc::Request{.cmd = std::string(cmd)}; }

}  // namespace

void Bridge::handleStatus(const ApiRequest&, Writer& w) {
  auto resp = call(Cmd(ipc::CmdStatus));
  if (!resp || !resp->status) {
    writeJSON(w, nlohmann::json{{"state", "unavailable"}});
    return;
  }
  ipc::Status st = *resp->status;
  if (traffic && !st.clashSecret.empty()) traffic->setSecret(st.clashSecret);
  st.clashSecret.clear();  // the engine's secret never reaches the front end
  writeJSON(w, st);
}

void Bridge::handleConnect(const ApiRequest& r, Writer& w) {
  ipc::ConnectArgs args;
  (void)decodeFirst(r.body, args);  // whatever decoded is sent; the rest stays empty
  ipc::Request req = Cmd(ipc::CmdConnect);
  req.connect = args;
  respondOK(w, call(std::move(req)));
}

void Bridge::handleDisconnect(const ApiRequest&, Writer& w) {
  respondOK(w, call(Cmd(ipc::CmdDisconnect)));
}

void Bridge::handleSwitch(const ApiRequest& r, Writer& w) {
  ipc::SwitchArgs args;
  (void)decodeFirst(r.body, args);
  ipc::Request req = Cmd(ipc::CmdSwitch);
  req.switchArgs = args;
  respondOK(w, call(std::move(req)));
}

void Bridge::handleSettings(const ApiRequest& r, Writer& w) {
  if (r.method() != "POST") {
    auto resp = call(Cmd(ipc::CmdGetSettings));
    if (!resp) {
      httpError(w, "service unavailable", 502);
      return;
    }
    relayJSON(w, resp->settings.empty() ? std::string("{}") : resp->settings.text);
    return;
  }
  auto [body, bad] = readAll(r);
  if (bad) {
    // The service replaces the whole stored record with what it receives, so the
    // placeholder of an unreadable body must never go on as the user's settings.
    writeJSON(w, nlohmann::json{{"ok", false}, {"err", "настройки не сохранены: " + bad->text()}});
    return;
  }
  trayFlagOnly flag;
  if (json::Decode(body, flag) && flag.closeToTray) closeToTrayFlag.store(*flag.closeToTray);
  ipc::Request req = Cmd(ipc::CmdSetSettings);
  req.settings = json::Raw(std::move(body));
  respondOK(w, call(std::move(req)));
}

void syncTrayFlag(Bridge& b) {
  auto resp = b.call(Cmd(ipc::CmdGetSettings));
  if (!resp || resp->settings.empty()) return;
  trayFlagOnly flag;
  if (!json::Decode(resp->settings.text, flag)) return;
  closeToTrayFlag.store(flag.closeToTray.value_or(false));
}

void Bridge::handleMasks(const ApiRequest&, Writer& w) { writeJSON(w, core::AllMasksForAPI()); }

void Bridge::handleDomainTunnel(const ApiRequest& r, Writer& w) {
  w.set_header("Content-Type", "application/json");
  if (r.method() == "POST") {
    ipc::Request req = Cmd(ipc::CmdSetDomainTunnel);
    req.payload = json::Raw(r.body);  // at most the first 1 MiB of the body
    auto resp = call(std::move(req));
    if (resp && resp->ok && !resp->body.empty()) {
      relayJSON(w, resp->body.text);
    } else {
      writeJSON(w, nlohmann::json{{"ok", false}});
    }
    return;
  }
  auto resp = call(Cmd(ipc::CmdGetDomainTunnel));
  if (resp && !resp->body.empty()) {
    relayJSON(w, resp->body.text);
  } else {
    writeJSON(w, nlohmann::json{{"groups", nlohmann::json::array()},
                                {"custom", nlohmann::json::array()}});
  }
}

void Bridge::handleStats(const ApiRequest&, Writer& w) {
  auto resp = call(Cmd(ipc::CmdStats));
  relayJSON(w, resp && !resp->body.empty() ? resp->body.text : std::string(kEmptyStats));
}

void Bridge::handleLog(const ApiRequest&, Writer& w) {
  ipc::Request req = Cmd(ipc::CmdLog);
  req.log = ipc::LogArgs{.tail = kLogTail};
  auto resp = call(std::move(req));
  if (!resp) {
    writeJSON(w, nlohmann::json{{"lines", nlohmann::json::array()}});
    return;
  }
  // A service that sent no lines gives null, as the front end has always seen it.
  writeJSON(w, nlohmann::json{{"lines", resp->lines.empty() ? nlohmann::json(nullptr)
                                                             : nlohmann::json(resp->lines)}});
}

void Bridge::handleOpen(const ApiRequest& r, Writer& w) {
  // Only web links go to the browser: file:, javascript: and the like are dropped.
  if (auto u = parseURL(r.query("u")); u && (u->scheme == "http" || u->scheme == "https")) {
    if (openExternal) openExternal(u->text);
  }
  w.status = 200;
}

void Bridge::handleShow(const ApiRequest&, Writer& w) {
  if (OnShow) OnShow();
  w.status = 200;
}

}  // namespace ui
