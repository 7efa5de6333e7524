#pragma once
// The interface through which the pipe server reaches the service. Operations may be
// called from many connections at once; implementations lock what they share.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/channel.hpp"
#include "internal/base/error.hpp"
#include "internal/ipc/protocol.hpp"
#include "internal/json/raw.hpp"

namespace ipc {

// A subscription to status changes: the queue receives the current status at once and
// every later change; `cancel` (idempotent) stops the queueing and closes the queue.
struct Subscription {
  std::shared_ptr<base::Channel<Status>> queue;
  std::function<void()> cancel;
};

struct BackendReply {
  int code = 0;
  std::string body;  // the backend's body, passed on as raw JSON
};

class Handler {
 public:
  virtual ~Handler() = default;

  virtual base::Result<BackendReply> Backend(const std::string& method, const std::string& path,
                                             const std::string& body) = 0;
  virtual base::Result<void> Connect(const ConnectArgs& args) = 0;
  virtual base::Result<void> Disconnect() = 0;
  virtual base::Result<json::Raw> GetDomainTunnel() = 0;
  virtual base::Result<json::Raw> GetSettings() = 0;
  virtual base::Result<void> SetDomainTunnel(const json::Raw& change) = 0;
  virtual base::Result<void> SetSettings(const json::Raw& record) = 0;
  virtual base::Result<json::Raw> Stats() = 0;
  virtual ipc::Status Status() = 0;
  virtual Subscription Subscribe() = 0;
  virtual base::Result<void> Switch(const SwitchArgs& args) = 0;
  virtual std::vector<std::string> Tail(int n) = 0;
};

}  // namespace ipc
