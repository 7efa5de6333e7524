/*
 * POSIX answers to the file-tree queries. Each function wraps one or two system calls and turns a
 * failing errno into an error that names the call and the path. ExecutablePath reuses RealPath on
 * the kernel's link to the running binary.
 */
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "internal/platform/file_tree.hpp"
#include "internal/platform/posix/errno_error.hpp"

namespace platform {

base::Result<std::string> ExecutablePath() { return RealPath("/proc/self/exe"); }

base::Result<FileInfo> StatPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(ErrnoError("stat " + path, errno));
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.size = static_cast<std::int64_t>(st.st_size);
  // The modification time is rebuilt from whole seconds plus nanoseconds, then cast to the clock's
  // own tick.
  info.modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return info;
}

base::Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) return std::unexpected(ErrnoError("open " + path, errno));
  std::vector<DirEntry> out;
  // readdir returns null both at the end and on error, and sets errno only for an error. errno is
  // cleared first so the two cases can be told apart.
  errno = 0;
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems give DT_UNKNOWN, and a link reports its own type. stat follows the link,
    // so a link to a folder counts as a folder.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      is_dir = ::stat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), is_dir});
  }
  if (errno != 0) return std::unexpected(ErrnoError("readdir " + path, errno));
  return out;
}

base::Result<std::string> RealPath(const std::string& path) {
  // realpath with a null buffer allocates the result, which must be released with free.
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::unexpected(ErrnoError("realpath " + path, errno));
  return std::string(resolved.get());
}

}  // namespace platform
