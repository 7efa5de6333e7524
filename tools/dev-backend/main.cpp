// ravik-dev-backend: see dev_backend.hpp and --help.

#include <iostream>
#include <thread>

#include "internal/platform/service_runner.hpp"
#include "tools/dev-backend/dev_backend.hpp"

namespace devbackend {
namespace {

// Runs the server under the console runner, which turns SIGINT, SIGTERM and SIGHUP
// into a stop request.
class Program : public platform::ServiceProgram {
 public:
  explicit Program(Options opt) : backend_(std::move(opt)) {}

  platform::ServiceExit Execute(const std::vector<std::string>&, platform::ServiceRequests& requests,
                                const platform::StatusReporter& report) override {
    // A failed Start is recorded in failed_ and Execute returns normally, so main reports exit
    // code 1 even though the runner itself succeeded.
    if (auto started = backend_.Start(std::cout); !started) {
      std::cerr << "ravik-dev-backend: " << started.error().text() << "\n";
      failed_ = true;
      return {};
    }
    // The jthread joins when it leaves scope, so Stop must run before return or the join waits on
    // a Serve that never ends.
    std::jthread serving([this] { backend_.Serve(); });
    report({platform::ServiceState::Running, true, true});
    // Other commands are ignored; the loop also ends when Receive yields nothing.
    while (auto req = requests.Receive()) {
      if (req->cmd == platform::ServiceCommand::Stop ||
          req->cmd == platform::ServiceCommand::Shutdown) {
        break;
      }
    }
    backend_.Stop();
    return {};
  }

  bool failed() const { return failed_; }

 private:
  DevBackend backend_;
  bool failed_ = false;
};

}  // namespace
}  // namespace devbackend

int main(int argc, char** argv) {
  using namespace devbackend;
  // argv + 1 skips the program name, as ParseArgs expects.
  auto parsed = ParseArgs(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  if (!parsed.options) return parsed.exit_code;
  Program program(std::move(*parsed.options));
  if (auto r = platform::RunConsole("ravik-dev-backend", program); !r) {
    std::cerr << "ravik-dev-backend: " << r.error().text() << "\n";
    return 1;
  }
  // Exit 1 covers a failed Start; a runner failure already returned 1 above.
  return program.failed() ? 1 : 0;
}
