#include "cmd/service/handler.hpp"

#include "cmd/service/log_tail.hpp"
#include "internal/core/backend_proxy.hpp"

namespace service {

base::Result<ipc::BackendReply> svcHandler::Backend(const std::string& method,
                                                    const std::string& path,
                                                    const std::string& body) {
  // The pipe carries the body as a JSON value, so an empty one means none was given.
  auto reply = core::Backend(method, path,
                             body.empty() ? std::nullopt : std::optional<std::string_view>(body));
  if (!reply) return std::unexpected(reply.error());
  return ipc::BackendReply{reply->status, std::move(reply->body)};
}

base::Result<void> svcHandler::Connect(const ipc::ConnectArgs&) { return base::Fail(kNotAvailable); }
base::Result<void> svcHandler::Disconnect() { return base::Fail(kNotAvailable); }
base::Result<json::Raw> svcHandler::GetDomainTunnel() { return base::Fail(kNotAvailable); }
base::Result<json::Raw> svcHandler::GetSettings() { return base::Fail(kNotAvailable); }
base::Result<void> svcHandler::SetDomainTunnel(const json::Raw&) { return base::Fail(kNotAvailable); }
base::Result<void> svcHandler::SetSettings(const json::Raw&) { return base::Fail(kNotAvailable); }
base::Result<json::Raw> svcHandler::Stats() { return base::Fail(kNotAvailable); }
base::Result<void> svcHandler::Switch(const ipc::SwitchArgs&) { return base::Fail(kNotAvailable); }

ipc::Status svcHandler::Status() { return ipc::Status{.state = std::string(ipc::StateDisconnected)}; }

ipc::Subscription svcHandler::Subscribe() {
  auto queue = std::make_shared<base::Channel<ipc::Status>>(8);
  queue->TrySend(Status());
  return {queue, [queue] { queue->Close(); }};
}

std::vector<std::string> svcHandler::Tail(int n) { return tailLog(n); }

}  // namespace service
