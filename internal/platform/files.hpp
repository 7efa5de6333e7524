#pragma once
// Plain file-system and clock facilities the portable code needs.

#include <chrono>
#include <string>
#include <string_view>

#include "internal/base/error.hpp"

namespace platform {

// Creates `path` and any missing parents with `mode`; an existing directory is fine.
base::Result<void> MakeDirs(const std::string& path, unsigned mode);

// Sets the access mode of an existing file or directory.
base::Result<void> SetMode(const std::string& path, unsigned mode);

// Appends `data` to `path` in one write, creating the file with `mode` when missing.
base::Result<void> AppendFile(const std::string& path, std::string_view data, unsigned mode);

// A wall-clock instant broken down in the machine's local time zone.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long utc_offset_seconds = 0;  // the offset in force at that instant
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point t);

}  // namespace platform

namespace platform {

// Restricts a directory to its owner (mode 0700), and makes root the owner when the
// process runs as root. Best effort: failures are not reported.
void LockDownDir(const std::string& path);

}  // namespace platform

namespace platform {

// The whole content of `path`. A missing file fails with the OS's not-found text.
base::Result<std::string> ReadFile(const std::string& path);

// Replaces `path` with `data` so that a crash at any moment leaves either the old or
// the new content: the data goes to a new file in the same directory, is flushed, and
// is renamed over `path`. A new file gets `mode` (less the umask); a replaced file
// keeps the mode it had.
base::Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode);

base::Result<void> RemoveFile(const std::string& path);

}  // namespace platform
