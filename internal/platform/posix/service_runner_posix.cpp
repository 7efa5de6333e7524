/*
 * Runs a ServiceProgram either as a systemd service or at a console, turning stop signals into
 * Stop requests. Run keeps the latest reported status under a mutex and passes every status on to
 * a notify callback. While the program executes, a SignalStopper sends Stop requests carrying that
 * status. Once Execute returns, the stopper is torn down, the request channel is closed and
 * Stopped is reported. RunService maps states to sd_notify messages, while RunConsole notifies
 * nothing.
 */
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "internal/platform/service_runner.hpp"

namespace platform {
namespace {

// Turns the given signals into Stop requests while the body runs. The signals are
// blocked in the calling thread, so every thread the body starts inherits the block
// and only this watcher ever receives them.
class SignalStopper {
 public:
  SignalStopper(std::initializer_list<int> signals, ServiceRequests& requests,
                const std::function<ServiceStatus()>& current)
      : requests_(requests), current_(current) {
    sigemptyset(&set_);
    for (int s : signals) sigaddset(&set_, s);
    // The block must come before the watcher starts: sigtimedwait only takes blocked signals. The
    // old mask is kept so it can be restored.
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    // The watcher starts last, after set_ is filled, since Watch reads it.
    watcher_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
  }
  ~SignalStopper() {
    watcher_.request_stop();
    // The watcher is joined before the mask is restored, so no thread is still waiting on the set.
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalStopper(const SignalStopper&) = delete;
  SignalStopper& operator=(const SignalStopper&) = delete;

 private:
  void Watch(const std::stop_token& stop) {
    // The 100 ms tick bounds how long a stop request goes unseen, so destruction can take up to
    // about that long.
    const timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&set_, nullptr, &tick) > 0) {
        // Each signal taken sends one Stop request carrying the last reported status.
        requests_.TrySend({ServiceCommand::Stop, current_()});
      }
    }
  }

  sigset_t set_{};
  sigset_t old_{};
  ServiceRequests& requests_;
  std::function<ServiceStatus()> current_;
  std::jthread watcher_;
};

base::Result<void> Run(std::string_view name, ServiceProgram& program,
                       std::initializer_list<int> stop_signals,
                       const std::function<void(const ServiceStatus&)>& notify) {
  ServiceRequests requests;
  std::mutex mu;
  ServiceStatus last;  // guarded by mu
  StatusReporter report = [&](const ServiceStatus& s) {
    {
      std::lock_guard lock(mu);
      last = s;
    }
    // notify runs outside the lock, so a slow notification does not hold up the watcher reading
    // last.
    notify(s);
  };
  ServiceExit exit;
  {
    SignalStopper stopper(stop_signals, requests, [&] {
      std::lock_guard lock(mu);
      return last;
    });
    exit = program.Execute({std::string(name)}, requests, report);
  }
  requests.Close();
  // A final Stopped status follows every Execute.
  report({ServiceState::Stopped, false, false});
  if (exit.code != 0) return base::Fail(std::strerror(static_cast<int>(exit.code)));
  return {};
}

}  // namespace

base::Result<bool> IsService() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  // systemd sets these for processes it starts; either one being non-empty counts.
  return set("INVOCATION_ID") || set("NOTIFY_SOCKET");
}

base::Result<void> RunService(std::string_view name, ServiceProgram& program) {
  return Run(name, program, {SIGTERM, SIGINT}, [](const ServiceStatus& s) {
    switch (s.state) {
      case ServiceState::StartPending:
        sd_notify(0, "STATUS=start-pending");
        break;
      case ServiceState::Running:
        // READY=1 tells systemd that start-up is complete.
        sd_notify(0, "READY=1\nSTATUS=running");
        break;
      case ServiceState::StopPending:
        sd_notify(0, "STOPPING=1\nSTATUS=stop-pending");
        break;
      case ServiceState::Stopped:
        break;
    }
  });
}

base::Result<void> RunConsole(std::string_view name, ServiceProgram& program) {
  return Run(name, program, {SIGINT, SIGTERM, SIGHUP}, [](const ServiceStatus&) {});
}

}  // namespace platform
