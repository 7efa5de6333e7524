/*
 * Desktop session helpers on POSIX. A per-user lock file is held with flock for the lifetime of an
 * InstanceLock. A signal handler writes to a self-pipe, so StopSignals::Wait can block on an
 * ordinary read. Other helpers check the display variables and spawn xdg-open without waiting for
 * it.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "internal/platform/desktop.hpp"

extern char** environ;

namespace platform {

InstanceLock::InstanceLock(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path = runtime != nullptr && *runtime != '\0'
                         ? std::string(runtime) + "/" + std::string(name) + ".lock"
                         : "/tmp/" + std::string(name) + "-" + std::to_string(::getuid()) + ".lock";
  // O_CLOEXEC keeps the descriptor, and so the lock, out of child processes such as the spawned
  // xdg-open.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another process holds the lock. Any other flock failure leaves
    // held_elsewhere_ false. The lock ends when the descriptor is closed.
    held_elsewhere_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {
// The write end of the stop pipe; the handler may only make async-signal-safe calls.
int stopPipeWrite = -1;

void OnStopSignal(int) {
  // The handler may interrupt code that is about to read errno, so the value that write may change
  // is restored.
  const int saved = errno;
  char byte = 1;
  (void)!::write(stopPipeWrite, &byte, 1);
  errno = saved;
}
}  // namespace

StopSignals::StopSignals() {
  int fds[2];
  // Without a pipe no handler is installed and read_fd_ stays -1, so Wait's read fails with EBADF
  // and returns at once.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_fd_ = fds[0];
  stopPipeWrite = fds[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  // SA_RESTART makes most system calls interrupted by the handler resume instead of failing with
  // EINTR elsewhere in the program.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

void StopSignals::Wait() {
  char byte = 0;
  // Each signal writes one byte and Wait consumes one, so a signal that arrives before Wait is not
  // lost.
  while (::read(read_fd_, &byte, 1) < 0 && errno == EINTR) {
  }
}

bool DisplayPresent() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

void OpenExternalURL(const std::string& url) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH and passes url as one argument that no shell interprets. A failed
  // spawn is dropped silently.
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  // Reaped on a task of its own so the caller does not wait for the browser.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace platform
