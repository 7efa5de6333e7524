/*
 * Answers the pipe commands. Connect, Disconnect, Switch, Status and Subscribe go straight to the
 * shared supervisor. The other commands call the core stores and views and encode the results as
 * raw JSON text. Every error from core or from encoding is returned unchanged rather than
 * replaced.
 */
#include "cmd/service/handler.hpp"

#include "cmd/service/domain_view.hpp"
#include "cmd/service/log_tail.hpp"
#include "cmd/service/stats_view.hpp"
#include "internal/core/settings.hpp"
#include "internal/core/backend_proxy.hpp"

namespace service {

base::Result<ipc::BackendReply> svcHandler::Backend(const std::string& method,
                                                    const std::string& path,
                                                    const std::string& body) {
  // The pipe carries the body as a JSON value, so an empty one means none was given.
  auto reply = core::Backend(method, path,
                             body.empty() ? std::nullopt : std::optional<std::string_view>(body));
  // A failure is passed on as is; on success the status and body are moved into the pipe's reply.
  if (!reply) return std::unexpected(reply.error());
  return ipc::BackendReply{reply->status, std::move(reply->body)};
}

base::Result<void> svcHandler::Connect(const ipc::ConnectArgs& args) { return sup_->Connect(args); }
base::Result<void> svcHandler::Disconnect() { return sup_->Disconnect(); }
base::Result<void> svcHandler::Switch(const ipc::SwitchArgs& args) { return sup_->Switch(args); }
base::Result<json::Raw> svcHandler::GetDomainTunnel() {
  // The view is encoded to text, then wrapped as json::Raw.
  auto text = json::Encode(buildDomainTunnelView());
  if (!text) return std::unexpected(text.error());
  return json::Raw(std::move(*text));
}

base::Result<void> svcHandler::SetDomainTunnel(const json::Raw& change) {
  return applyDomainTunnelChange(change.text);
}

base::Result<json::Raw> svcHandler::GetSettings() {
  auto text = json::Encode(core::GetSettings());
  if (!text) return std::unexpected(text.error());
  return json::Raw(std::move(*text));
}

base::Result<void> svcHandler::SetSettings(const json::Raw& record) {
  // The whole record is replaced: keys left out become false or empty.
  core::Settings s;
  // A record that fails to decode returns before SaveSettings, so the stored settings stay as they
  // were.
  if (auto decoded = json::Decode(record.text, s); !decoded) return decoded;
  return core::SaveSettings(std::move(s));
}

base::Result<json::Raw> svcHandler::Stats() {
  auto text = json::Encode(buildStats());
  if (!text) return std::unexpected(text.error());
  return json::Raw(std::move(*text));
}

// The count rules (1..2000, else 200) are applied inside tailFile, not here.
std::vector<std::string> svcHandler::Tail(int n) { return tailLog(n); }

}  // namespace service
