#pragma once
// The service's data directory: every stored file, the log and the engine's working
// files live there. Only the owner (root, for the installed service) can reach it.

#include <string>
#include <string_view>

#include "internal/base/error.hpp"

namespace secrets {

// The directory's path, computed on first use and kept for the life of the process:
// $ProgramData when set and non-empty, else /var/lib, joined with "RavikNet". Each call
// creates the directory (with parents) when missing and locks it down again.
base::Result<std::string> EnsureBaseDir();

// The data directory joined with `name`; just `name` when the directory cannot be made.
std::string Path(std::string_view name);

std::string defaultBaseDir();
void lockdownDir(const std::string& path);

}  // namespace secrets
