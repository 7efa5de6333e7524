#pragma once
// Child processes: started with their output going to a file, in a process group of
// their own, ended by force, and always reaped.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.hpp"

namespace platform {

struct SpawnOptions {
  std::string path;               // executable
  std::vector<std::string> args;  // without the program name
  std::string workdir;            // "" keeps the current directory
  // Standard output and error go here, created or truncated with mode 0600; when the
  // file cannot be opened (or none is named) the output is discarded.
  std::string output_file;
};

struct ExitResult {
  int code = 0;    // exit status, or 128 + signal number
  bool signaled = false;
};

// One started process. Wait is for one waiter thread; Kill may be called from any
// thread at any time and never reaches another process that reused the id.
class Process {
 public:
  static base::Result<std::shared_ptr<Process>> Start(const SpawnOptions& opts);

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Kills and reaps the process if nobody waited for it.
  ~Process();

  int pid() const { return pid_; }
  // Ends the process and its group by force (SIGKILL); does not wait.
  void Kill();
  // Blocks until the process has exited and reaps it. Call once.
  ExitResult Wait();

 private:
  explicit Process(int pid) : pid_(pid) {}
  const int pid_;
  std::mutex mu_;
  bool reaped_ = false;  // guarded by mu_
};

// Ends, by force, every process whose executable's file name is exactly `name`
// (case-sensitive), never this process itself.
void KillByName(const std::string& name);

// Ends `pid` and every process descended from it, by force. The caller must own `pid`
// (an unreaped child of its own), so the id cannot belong to anyone else.
void KillTree(int pid);

// Ends, by force, the processes descended from this one whose executable's file name
// starts with `prefix`; other descendants, and everything outside this process's tree,
// are left alone.
void KillOwnDescendantsNamed(std::string_view prefix);

// The full path of the first of `names` that PATH holds as an executable file; ""
// when none does.
std::string FindOnPath(const std::vector<std::string>& names);

// The directory holding this process's executable, or "" when it cannot be told.
std::string ExecutableDir();

bool FileExists(const std::string& path);

// Creates `path` (failing when it exists) with `mode` and writes `data` to it.
base::Result<void> CreateExclusive(const std::string& path, std::string_view data, unsigned mode);

}  // namespace platform

namespace platform {

// Ends this process at once with `code`, after flushing standard streams, without
// running static destructors: background tasks may still be using process-wide
// state, and the process is their end anyway. Leak checking of sanitizer builds
// still runs.
[[noreturn]] void ExitNow(int code);

}  // namespace platform
