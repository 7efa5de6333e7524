/*
 * Starts child processes with posix_spawn, reaps and kills them, and provides a few file and exit
 * helpers. A Process holds the child's id and a reaped_ flag under a mutex. Wait first waits
 * without reaping, then reaps under the lock. Kill and the destructor take the same lock and check
 * the flag, so they only signal an id this child still holds, whether it is live or a zombie. The
 * destructor kills and reaps a child nobody waited for.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "internal/platform/posix/errno_error.hpp"
#include "internal/platform/process.hpp"

extern char** environ;

namespace platform {

base::Result<std::shared_ptr<Process>> Process::Start(const SpawnOptions& opts) {
  // argv[0] is the path itself, followed by the options' arguments and a null terminator; the char
  // pointers point into argv_strings, which must outlive the spawn.
  std::vector<std::string> argv_strings = {opts.path};
  argv_strings.insert(argv_strings.end(), opts.args.begin(), opts.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out = -1;
  if (!opts.output_file.empty()) {
    // A failed open leaves out at -1, and the output then goes to /dev/null.
    out = ::open(opts.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input always reads /dev/null.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0) {
    // dup2 onto 1 and 2 clears close-on-exec on the copies, so the child keeps them while the
    // original descriptor closes at exec.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error shares the /dev/null opened as standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // A glibc extension; the directory change happens in the child only.
  if (!opts.workdir.empty()) posix_spawn_file_actions_addchdir_np(&actions, opts.workdir.c_str());

  // Its own group, so a kill reaches whatever it starts; default signal handling and
  // an empty mask, whatever the service blocks for its own signal handling.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group id 0 makes the child lead a new group whose id equals its pid, which Kill's kill(-pid)
  // relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, opts.path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (out >= 0) ::close(out);  // the child has its own copy
  // posix_spawn returns the error number rather than setting errno.
  if (rc != 0) return std::unexpected(ErrnoError("start " + opts.path, rc));
  return std::shared_ptr<Process>(new Process(pid));
}

Process::~Process() {
  std::lock_guard lock(mu_);
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
}

void Process::Kill() {
  std::lock_guard lock(mu_);
  // Until reaped, the id (and the group's id) still belongs to this child: a zombie
  // keeps it.
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

ExitResult Process::Wait() {
  // Wait without reaping, so Kill can never hit a reused id; then reap under the lock.
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its id cannot be reused while Kill may still run before
  // the lock is taken.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(mu_);
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  // A signal death maps to 128 + signal, so SIGKILL (9) gives 137; a failed waitpid gives -1.
  if (r == pid_ && WIFSIGNALED(st)) return {128 + WTERMSIG(st), true};
  return {r == pid_ && WIFEXITED(st) ? WEXITSTATUS(st) : -1, false};
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  // readlink does not null-terminate, so the length builds the string; everything before the last
  // '/' is the directory.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

base::Result<void> CreateExclusive(const std::string& path, std::string_view data, unsigned mode) {
  // O_EXCL makes the open fail when the path exists, so an existing file is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(ErrnoError("create " + path, errno));
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(ErrnoError("write " + path, err));
    }
    // write may take fewer bytes than offered; the loop writes the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // close can report a deferred write error, so its result is checked.
  if (::close(fd) != 0) return std::unexpected(ErrnoError("close " + path, errno));
  return {};
}

}  // namespace platform

// Present only in builds with LeakSanitizer.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace platform {

void ExitNow(int code) {
  std::fflush(nullptr);
  // With the weak declaration the address is null in builds without LeakSanitizer, so the check
  // runs only where it exists.
  if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
  ::_exit(code);
}

}  // namespace platform
