/*
 * Resolves the data directory once per process under a mutex, then on each call recreates it with
 * mode 0700 and locks it down again; Path joins a name onto it.
 */
#include "internal/secrets/basedir.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "internal/platform/files.hpp"

namespace secrets {
namespace {

std::mutex mu;
std::optional<std::string> base_dir;  // guarded by mu

}  // namespace

// Example: ProgramData="/srv/" gives "/srv/RavikNet"; unset or empty gives "/var/lib/RavikNet"; a
// lone "/" keeps its slash, giving "//RavikNet".
std::string defaultBaseDir() {
  const char* env = std::getenv("ProgramData");
  std::string root = env != nullptr && *env != '\0' ? env : "/var/lib";
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/RavikNet";
}

void lockdownDir(const std::string& path) { platform::LockDownDir(path); }

base::Result<std::string> EnsureBaseDir() {
  std::lock_guard lock(mu);
  // The path is fixed on the first call; later changes to ProgramData have no effect.
  if (!base_dir) base_dir = defaultBaseDir();
  if (auto made = platform::MakeDirs(*base_dir, 0700); !made) {
    return std::unexpected(made.error());
  }
  lockdownDir(*base_dir);
  return *base_dir;
}

std::string Path(std::string_view name) {
  auto dir = EnsureBaseDir();
  // The bare name is then resolved against the process's working directory.
  if (!dir) return std::string(name);
  return *dir + "/" + std::string(name);
}

}  // namespace secrets
