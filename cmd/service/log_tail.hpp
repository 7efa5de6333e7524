#pragma once

#include <string>
#include <vector>

namespace service {

// The last lines of vpn.log in the data directory, oldest first: n of them when n is
// 1..2000, else 200. A missing file gives no lines; a line longer than 1 MiB ends the
// reading with the lines read before it.
std::vector<std::string> tailLog(int n);

// The same over any file, for tests.
std::vector<std::string> tailFile(const std::string& path, int n);

}  // namespace service
