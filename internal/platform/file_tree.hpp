#pragma once
// Read-only views of the file tree: where the running program lives, what a path
// names, a folder's entries, and a path with its links resolved.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/error.hpp"

namespace platform {

// The full path of the running executable.
base::Result<std::string> ExecutablePath();

struct FileInfo {
  bool is_dir = false;
  bool is_regular = false;
  std::int64_t size = 0;
  std::chrono::system_clock::time_point modified;
};

// What `path` names, following links.
base::Result<FileInfo> StatPath(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_dir = false;
};

// The entries of a folder ("." and ".." left out), in no particular order.
base::Result<std::vector<DirEntry>> ListDir(const std::string& path);

// The absolute path with every link, "." and ".." resolved; fails when it does not
// exist.
base::Result<std::string> RealPath(const std::string& path);

}  // namespace platform
