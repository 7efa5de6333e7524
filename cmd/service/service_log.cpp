/*
 * Writes one timestamped line for each service error into vpn.log in the directory that
 * secrets::EnsureBaseDir gives.
 */
#include "cmd/service/service_log.hpp"

#include <fmt/format.h>

#include <chrono>

#include "internal/platform/files.hpp"
#include "internal/secrets/basedir.hpp"

namespace service {

void logServiceError(std::string_view message) {
  auto dir = secrets::EnsureBaseDir();
  // An empty directory would make the path "/vpn.log", so the message is dropped instead.
  if (!dir || dir->empty()) return;
  auto t = platform::ToLocalTime(std::chrono::system_clock::now());
  std::string line = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} [svc] {}\n", t.year, t.month,
                                 t.day, t.hour, t.minute, t.second, message);
  (void)platform::AppendFile(*dir + "/vpn.log", line, 0600);
}

}  // namespace service
