// Processes from /proc: ending them by name or as a tree, and finding a program on
// PATH.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "internal/platform/process.hpp"

namespace platform {
namespace {

// Calls `visit` with the id of every process visible now.
template <class Visit>
void ForEachProcess(Visit visit) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end == '\0' && pid > 0) visit(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
}

// pid -> parent pid for every process visible now.
std::map<pid_t, pid_t> ParentsNow() {
  std::map<pid_t, pid_t> parents;
  ForEachProcess([&](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so read
    // after the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0;
    if (rest >> state >> ppid) parents[pid] = static_cast<pid_t>(ppid);
  });
  return parents;
}

std::set<pid_t> DescendantsOf(pid_t root) {
  auto parents = ParentsNow();
  std::set<pid_t> found;
  bool grew = true;
  while (grew) {
    grew = false;
    for (auto [pid, ppid] : parents) {
      if ((ppid == root || found.contains(ppid)) && found.insert(pid).second) grew = true;
    }
  }
  return found;
}

// The file name of the process's executable; one replaced on disk still counts.
std::string ExeName(pid_t pid) {
  char target[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string exe(target, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return exe.substr(exe.find_last_of('/') + 1);
}

}  // namespace

void KillByName(const std::string& name) {
  const pid_t self = ::getpid();
  ForEachProcess([&](pid_t pid) {
    if (pid != self && ExeName(pid) == name) ::kill(pid, SIGKILL);
  });
}

void KillTree(int pid) {
  // Freeze first, so nothing in the tree can start more while it is being collected;
  // a process killed first would hand its children to init, out of reach.
  std::set<pid_t> frozen = {pid};
  ::kill(pid, SIGSTOP);
  for (bool grew = true; grew;) {
    grew = false;
    for (pid_t p : DescendantsOf(pid)) {
      if (frozen.insert(p).second) {
        ::kill(p, SIGSTOP);
        grew = true;
      }
    }
  }
  for (pid_t p : frozen) ::kill(p, SIGKILL);
}

void KillOwnDescendantsNamed(std::string_view prefix) {
  for (pid_t p : DescendantsOf(::getpid())) {
    if (ExeName(p).starts_with(prefix)) ::kill(p, SIGKILL);
  }
}

std::string FindOnPath(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  for (const auto& name : names) {
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      if (dir.empty()) continue;
      std::string candidate = dir + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
  }
  return {};
}

}  // namespace platform
