#pragma once
// Running the service body under the system's service manager (systemd, Type=notify)
// or in a console. The body sees the same thing either way: a queue of control
// requests and a way to report its state.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/channel.hpp"
#include "internal/base/error.hpp"

namespace platform {

enum class ServiceState { StartPending, Running, StopPending, Stopped };

struct ServiceStatus {
  ServiceState state = ServiceState::Stopped;
  bool accepts_stop = false;
  bool accepts_shutdown = false;
  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

enum class ServiceCommand { Stop, Shutdown, Interrogate, Other };

struct ServiceRequest {
  ServiceCommand cmd = ServiceCommand::Other;
  ServiceStatus current;  // the status last reported, for Interrogate
};

using ServiceRequests = base::Channel<ServiceRequest>;
using StatusReporter = std::function<void(const ServiceStatus&)>;

struct ServiceExit {
  bool service_specific = false;
  std::uint32_t code = 0;
};

class ServiceProgram {
 public:
  virtual ~ServiceProgram() = default;
  // The service body. Reads control requests until it decides to end; the runner
  // closes `requests` only after Execute has returned.
  virtual ServiceExit Execute(const std::vector<std::string>& args, ServiceRequests& requests,
                              const StatusReporter& report) = 0;
};

// Whether the service manager started this process (INVOCATION_ID or NOTIFY_SOCKET).
base::Result<bool> IsService();

// Runs `program` under the service manager: state reports become sd_notify messages,
// SIGTERM and SIGINT become Stop. Fails with the text of a non-zero exit code.
// Must be called before the process starts any thread.
base::Result<void> RunService(std::string_view name, ServiceProgram& program);

// Runs `program` in the console: SIGINT, SIGTERM and SIGHUP become Stop. Fails with
// the operating system's text for a non-zero exit code. Must be called before the
// process starts any thread.
base::Result<void> RunConsole(std::string_view name, ServiceProgram& program);

}  // namespace platform
