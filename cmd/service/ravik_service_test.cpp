/*
 * Runs ravikService::Execute on its own thread as a service manager would, with the pipe path and
 * the data directory pointed by environment variables into a fresh temporary directory. It waits
 * for the Running report, checks that the pipe accepts a connection, and queues Interrogate, Other
 * and Stop. It then checks the exit code, the exact order of reported states and that the pipe
 * file is gone.
 */
#include "cmd/service/ravik_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "internal/platform/local_socket.hpp"

namespace service {
namespace {

using platform::ServiceCommand;
using platform::ServiceState;
using platform::ServiceStatus;

// Drives Execute as the service manager would, on a private pipe path.
TEST(RavikServiceTest, ReportsStatesAnswersInterrogateAndStopsInOrder) {
  char tmpl[] = "/tmp/ravik-svc-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string pipe = dir + "/pipe";
  ::setenv("RAVIK_PIPE", pipe.c_str(), 1);
  ::setenv("ProgramData", dir.c_str(), 1);

  std::mutex mu;
  std::vector<ServiceStatus> reports;
  // Execute calls the reporter on the body thread while the test reads `reports` here, so both
  // sides take mu.
  platform::StatusReporter report = [&](const ServiceStatus& s) {
    std::lock_guard lock(mu);
    reports.push_back(s);
  };
  platform::ServiceRequests requests;
  platform::ServiceExit exit;
  std::thread body([&] {
    ravikService svc;
    exit = svc.Execute({"ravik-vpn-service"}, requests, report);
  });

  const ServiceStatus running{ServiceState::Running, true, true};
  // Polls for at most 500 × 10 ms, about five seconds. A timeout does not fail the test by itself;
  // the DialLocal check below does.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mu);
      if (!reports.empty() && reports.back() == running) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(platform::DialLocal(pipe, std::chrono::seconds(1))) << "pipe must be up when running";

  // All three are queued before the join and Execute takes them in order. Interrogate echoes
  // `running` as a second report, Other reports nothing, and Stop adds StopPending and ends the
  // body.
  requests.TrySend({ServiceCommand::Interrogate, running});
  requests.TrySend({ServiceCommand::Other, running});
  requests.TrySend({ServiceCommand::Stop, running});
  body.join();

  EXPECT_EQ(exit.code, 0u);
  EXPECT_FALSE(exit.service_specific);
  const std::vector<ServiceStatus> want = {{ServiceState::StartPending, false, false},
                                           running,
                                           running,
                                           {ServiceState::StopPending, false, false}};
  EXPECT_EQ(reports, want);
  EXPECT_NE(::access(pipe.c_str(), F_OK), 0) << "the listener is closed at stop";
  ::rmdir((dir + "/RavikNet").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace service
