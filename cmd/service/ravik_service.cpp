#include "cmd/service/ravik_service.hpp"

#include <memory>
#include <thread>

#include "cmd/service/handler.hpp"
#include "cmd/service/service_log.hpp"
#include "internal/core/settings.hpp"
#include "internal/ipc/server.hpp"
#include "internal/tun/firewall_cleanup.hpp"

namespace service {

using platform::ServiceCommand;
using platform::ServiceState;

platform::ServiceExit ravikService::Execute(const std::vector<std::string>& /*args*/,
                                            platform::ServiceRequests& requests,
                                            const platform::StatusReporter& report) {
  report({ServiceState::StartPending, false, false});

  core::LoadSettings();  // without a readable file the defaults stay in force
  (void)tun::CleanupWFP();
  auto sup = tun::Supervisor::New();
  auto handler = std::make_shared<svcHandler>(sup);

  auto listener = ipc::ListenPipe();
  if (!listener) {
    logServiceError("IPC pipe занят/перехвачен (squat?): " + listener.error().text());
    return {false, 1};
  }
  ipc::Server server(handler);
  // Serve returns once the listener is closed at stop; connections it started go on.
  std::jthread serving([&server, &listener] { (void)server.Serve(*listener); });
  // The watchdog lives as long as the process; stopping the service does not wait for it.
  std::thread([sup] { sup->Watchdog(std::stop_token()); }).detach();

  report({ServiceState::Running, true, true});

  for (;;) {
    auto req = requests.Receive();
    if (!req) return {false, 0};
    switch (req->cmd) {
      case ServiceCommand::Stop:
      case ServiceCommand::Shutdown:
        report({ServiceState::StopPending, false, false});
        listener->Close();
        sup->Shutdown();
        (void)tun::CleanupWFP();
        return {false, 0};
      case ServiceCommand::Interrogate:
        report(req->current);
        break;
      case ServiceCommand::Other:
        break;
    }
  }
}

}  // namespace service
