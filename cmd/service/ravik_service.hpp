#pragma once

#include "internal/platform/service_runner.hpp"

namespace service {

inline constexpr const char* kServiceName = "ravik-vpn-service";

// The service body: brings the parts up in order, serves until Stop or Shutdown, and
// takes them down in order.
class ravikService : public platform::ServiceProgram {
 public:
  platform::ServiceExit Execute(const std::vector<std::string>& args,
                                platform::ServiceRequests& requests,
                                const platform::StatusReporter& report) override;
};

}  // namespace service
