/*
 * POSIX file helpers: creating folders, setting modes, appending, breaking time into local fields,
 * restricting folders to their owner, reading whole files, and replacing files so a crash leaves
 * old or new content. Every failure becomes an error that names the call and the path. Its errno
 * is saved before any clean-up call can overwrite it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "internal/platform/files.hpp"
#include "internal/platform/posix/errno_error.hpp"

namespace platform {

base::Result<void> MakeDirs(const std::string& path, unsigned mode) {
  // Each prefix that ends just before a '/' is created in turn, then the full path. Starting at 1
  // skips the empty prefix of an absolute path. For "/a/b" the prefixes are "/a" and "/a/b".
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    // A plain file of that name also gives EEXIST, so the final stat checks that the path is a
    // folder. Existing folders keep their mode.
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
  // O_APPEND puts each write at the current end, even with other writers. mode applies only when
  // the file is created.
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
  // Only root may give a file to another owner, so chown is tried only then. Both results are
  // ignored.
  if (::geteuid() == 0) (void)::chown(path.c_str(), 0, 0);
  (void)::chmod(path.c_str(), 0700);
}

}  // namespace platform

namespace platform {

base::Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ErrnoError("open " + path, errno));
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(ErrnoError("read " + path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

base::Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  struct stat old {};
  // The temporary file is created with `mode`. A file that already exists has its mode copied onto
  // the new one before the rename.
  bool replacing = ::stat(path.c_str(), &old) == 0;

  // A name of our own in the same directory, so the rename stays on one file system.
  std::string tmp;
  int fd = -1;
  // With O_EXCL, open fails on an existing name. Only that case draws a new random suffix, up to
  // 100 times, and any other open error ends the call.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    unsigned char rnd[6];
    if (::getentropy(rnd, sizeof rnd) != 0) return std::unexpected(ErrnoError("getentropy", errno));
    tmp = path + ".tmp-";
    for (unsigned char b : rnd) tmp += "0123456789abcdef"[b & 0xF];
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) return std::unexpected(ErrnoError("open " + tmp, errno));
  }
  if (fd < 0) return base::Fail("open " + tmp + ": no free temporary name");

  // errno is captured before close and unlink can change it. The temporary file is removed, so a
  // failure leaves only the old content.
  auto fail = [&](std::string_view what) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(ErrnoError(std::string(what) + " " + tmp, err));
  };
  std::string_view rest = data;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // 07777 keeps the permission, setuid, setgid and sticky bits of the old file and drops the type
  // bits.
  if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) return fail("chmod");
  // The data is flushed before the rename, so the name never points at content that is not yet on
  // disk.
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(ErrnoError("close " + tmp, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(ErrnoError("rename " + path, err));
  }
  // Make the rename itself durable.
  auto slash = path.find_last_of('/');
  // The folder is the part before the last '/'. "cfg" gives ".", "/cfg" gives "/", and
  // "/etc/x/cfg" gives "/etc/x". A failed folder flush is ignored.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

base::Result<void> RemoveFile(const std::string& path) {
  // A missing file is reported as an error, not as success.
  if (::unlink(path.c_str()) != 0) return std::unexpected(ErrnoError("remove " + path, errno));
  return {};
}

}  // namespace platform
