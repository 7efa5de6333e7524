#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "internal/platform/files.hpp"
#include "internal/platform/posix/errno_error.hpp"

namespace platform {

base::Result<void> MakeDirs(const std::string& path, unsigned mode) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return std::unexpected(ErrnoError("mkdir " + part, errno));
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(ErrnoError("stat " + path, errno));
  if (!S_ISDIR(st.st_mode)) return base::Fail("mkdir " + path + ": not a directory");
  return {};
}

base::Result<void> SetMode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    return std::unexpected(ErrnoError("chmod " + path, errno));
  }
  return {};
}

base::Result<void> AppendFile(const std::string& path, std::string_view data, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(ErrnoError("open " + path, errno));
  ssize_t n = ::write(fd, data.data(), data.size());
  int err = errno;
  ::close(fd);
  if (n < 0) return std::unexpected(ErrnoError("write " + path, err));
  return {};
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
          tm.tm_sec,         tm.tm_gmtoff};
}

}  // namespace platform

namespace platform {

void LockDownDir(const std::string& path) {
  if (::geteuid() == 0) (void)::chown(path.c_str(), 0, 0);
  (void)::chmod(path.c_str(), 0700);
}

}  // namespace platform
