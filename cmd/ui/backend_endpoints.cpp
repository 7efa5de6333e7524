// Endpoints backed by the vendor's backend, reached only through the service's
// allowlisted proxy. A call that does not go well gets a built-in reply, so the front
// end always receives JSON it can parse.

#include <nlohmann/json.hpp>

#include "cmd/ui/bridge.hpp"

namespace ui {
namespace {

const nlohmann::json& OfflineSubscription() {
  static const nlohmann::json v = {{"expiresAt", nullptr}, {"trialEndsAt", nullptr},
                                   {"_offline", true},     {"tier", "free"},
                                   {"isActive", false}};
  return v;
}

const nlohmann::json& BuiltInServers() {
  static const nlohmann::json v = nlohmann::json::array(
      {{{"id", "nl-1"}, {"country", "Нидерланды"}, {"countryCode", "NL"},
        {"city", "Amsterdam"}, {"host", ""}, {"isRecommended", true}}});
  return v;
}

bool Relayable(const base::Result<ipc::Response>& resp, bool need200) {
  return resp && resp->ok && (!need200 || resp->code == 200) && !resp->body.empty();
}

}  // namespace

void Bridge::handleSubscription(const ApiRequest&, Writer& w) {
  auto resp = backend("GET", "/api/v1/subscription");
  if (Relayable(resp, true)) return relayJSON(w, resp->body.text);
  w.status = 502;
  writeJSON(w, OfflineSubscription());
}

void Bridge::handleLinkCode(const ApiRequest& r, Writer& w) {
  if (r.method() != "POST") return httpError(w, "", 405);
  auto resp = backend("POST", "/api/v1/link/generate-code");
  // Any status: the backend's own error body (a 429, say) is what the front end shows.
  if (Relayable(resp, false)) return relayJSON(w, resp->body.text);
  w.status = 502;
  writeJSON(w, nlohmann::json{{"error", "service unavailable"}});
}

void Bridge::handleServers(const ApiRequest&, Writer& w) {
  auto resp = backend("GET", "/api/v1/servers");
  if (Relayable(resp, true)) return relayJSON(w, resp->body.text);
  writeJSON(w, BuiltInServers());
}

}  // namespace ui
