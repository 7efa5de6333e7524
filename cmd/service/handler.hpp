#pragma once
// The service's answer to every pipe command.

#include <memory>

#include "internal/ipc/handler.hpp"

namespace service {

// Until the tunnel, the stores and the backend client are part of the service, their
// commands answer with kNotAvailable, and the status is that of a service without a
// tunnel: "disconnected", never changing.
inline constexpr const char* kNotAvailable = "эта функция пока недоступна в службе";

class svcHandler : public ipc::Handler {
 public:
  base::Result<ipc::BackendReply> Backend(const std::string& method, const std::string& path,
                                          const std::string& body) override;
  base::Result<void> Connect(const ipc::ConnectArgs& args) override;
  base::Result<void> Disconnect() override;
  base::Result<json::Raw> GetDomainTunnel() override;
  base::Result<json::Raw> GetSettings() override;
  base::Result<void> SetDomainTunnel(const json::Raw& change) override;
  base::Result<void> SetSettings(const json::Raw& record) override;
  base::Result<json::Raw> Stats() override;
  ipc::Status Status() override;
  ipc::Subscription Subscribe() override;
  base::Result<void> Switch(const ipc::SwitchArgs& args) override;
  std::vector<std::string> Tail(int n) override;
};

}  // namespace service
