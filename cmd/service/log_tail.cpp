/*
 * Returns the last lines of a log file. The file is read in 64 KiB chunks and split on line feeds,
 * and only the newest `want` lines are held in a deque. tailLog applies this to vpn.log in the
 * base directory.
 */
#include "cmd/service/log_tail.hpp"

#include <deque>
#include <fstream>

#include "internal/secrets/basedir.hpp"

namespace service {
namespace {

constexpr int kDefaultLines = 200;
constexpr int kMaxLines = 2000;
constexpr std::size_t kMaxLineBytes = 1'048'576;

}  // namespace

std::vector<std::string> tailFile(const std::string& path, int n) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // For example, n = 2001 or n = 0 both give 200, and n = 3 gives 3.
  std::size_t want = static_cast<std::size_t>(n >= 1 && n <= kMaxLines ? n : kDefaultLines);

  std::deque<std::string> lines;
  // Drops one trailing carriage return so CRLF lines match LF ones; pushing and then popping the
  // oldest bounds memory at `want` lines.
  auto keep = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (lines.size() > want) lines.pop_front();
  };
  std::string current;
  char chunk[64 * 1024];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    std::string_view data(chunk, static_cast<std::size_t>(in.gcount()));
    while (!data.empty()) {
      auto nl = data.find('\n');
      current.append(data.substr(0, nl));
      // The check also covers a partial line that has no feed yet, and uses >=, so exactly
      // 1,048,576 bytes stops the read; the lines kept so far are returned without it.
      if (current.size() >= kMaxLineBytes) return {lines.begin(), lines.end()};
      if (nl == std::string_view::npos) break;
      keep(std::move(current));
      current.clear();
      data.remove_prefix(nl + 1);
    }
  }
  // Text after the last feed still counts as a line; a file ending in a feed adds nothing here.
  if (!current.empty()) keep(std::move(current));
  return {lines.begin(), lines.end()};
}

std::vector<std::string> tailLog(int n) {
  auto dir = secrets::EnsureBaseDir();
  // If EnsureBaseDir fails, the path becomes "/vpn.log".
  return tailFile((dir ? *dir : std::string()) + "/vpn.log", n);
}

}  // namespace service
