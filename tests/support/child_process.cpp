/*
 * Starts a program with posix_spawn and captures its standard output and error in two temporary
 * files, which Stdout and Stderr read back whole and the destructor deletes. The constructor
 * merges this process's environment with the given overrides. Signal and Wait act only while a
 * started child has not been reaped, and Wait caches the exit status so later calls return it
 * without another waitpid. TempDir and ReadWholeFile are small helpers used here and by the other
 * test support files.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  // mkstemp creates and opens the file and overwrites the X's in place, so the template then holds
  // the real path.
  char tmpl[] = "/tmp/ravik-child-XXXXXX";
  int out_fd = ::mkstemp(tmpl);
  out_path_ = tmpl;
  char tmpl2[] = "/tmp/ravik-child-XXXXXX";
  int err_fd = ::mkstemp(tmpl2);
  err_path_ = tmpl2;

  std::map<std::string, std::string> merged;
  // Entries without '=' are skipped.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Overrides replace inherited values, and an empty override removes the key; the map keeps the
  // result sorted by name.
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      merged.erase(k);
    } else {
      merged[k] = v;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argv point into env_strings and argv_strings, which must stay alive until posix_spawn
  // returns.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so the child reads end-of-file rather than the test's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask is set explicitly so the child does not inherit signals blocked in the spawning
  // thread, which would hold back the SIGTERM sent by Signal.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // On failure pid_ is -1, so started() is false and Signal, Wait and the destructor's kill are
  // skipped.
  if (::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_fd);
  ::close(err_fd);
}

ChildProcess::~ChildProcess() {
  // Only a child that was started and not yet reaped by Wait is killed and reaped here.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  // Returns the cached status, or nullopt when nothing was started.
  if (status_ || pid_ <= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    // Polls every 10 ms without blocking until the child is reaped or the deadline passes.
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A death by signal becomes 128 plus its number, e.g. SIGTERM (15) gives 143.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ChildProcess::Stdout() const { return ReadWholeFile(out_path_); }
std::string ChildProcess::Stderr() const { return ReadWholeFile(err_path_); }

TempDir::TempDir() {
  char tmpl[] = "/tmp/ravik-test-XXXXXX";
  // If mkdtemp fails, path_ stays empty and the destructor removes nothing.
  if (::mkdtemp(tmpl) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string.
  s << in.rdbuf();
  return s.str();
}

}  // namespace testsupport
