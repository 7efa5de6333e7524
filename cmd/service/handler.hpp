#pragma once
// The service's answer to every pipe command: the supervisor's own operations are
// passed through; the others read and write the stores and shape their replies.

#include <memory>

#include "internal/ipc/handler.hpp"
#include "internal/tun/supervisor.hpp"

namespace service {

class svcHandler : public ipc::Handler {
 public:
  explicit svcHandler(std::shared_ptr<tun::Supervisor> sup) : sup_(std::move(sup)) {}

  base::Result<ipc::BackendReply> Backend(const std::string& method, const std::string& path,
                                          const std::string& body) override;
  base::Result<void> Connect(const ipc::ConnectArgs& args) override;
  base::Result<void> Disconnect() override;
  base::Result<json::Raw> GetDomainTunnel() override;
  base::Result<json::Raw> GetSettings() override;
  base::Result<void> SetDomainTunnel(const json::Raw& change) override;
  base::Result<void> SetSettings(const json::Raw& record) override;
  base::Result<json::Raw> Stats() override;
  ipc::Status Status() override { return sup_->Status(); }
  ipc::Subscription Subscribe() override { return sup_->Subscribe(); }
  base::Result<void> Switch(const ipc::SwitchArgs& args) override;
  std::vector<std::string> Tail(int n) override;

 private:
  std::shared_ptr<tun::Supervisor> sup_;
};

}  // namespace service
