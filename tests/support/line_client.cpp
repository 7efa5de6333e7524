/*
 * A line-oriented client over a local socket. ReadLine keeps any bytes that followed an earlier
 * line in buf_, so replies that are split across reads, or merged into one read, still come out
 * one line at a time. Call pairs one Send with one ReadLine.
 */
#include "tests/support/line_client.hpp"

namespace testsupport {

LineClient LineClient::Dial(const std::string& path) {
  auto conn = platform::DialLocal(path, std::chrono::seconds(5));
  // A failed dial yields an empty connection, so later Send returns false and ReadLine reports
  // Closed.
  return LineClient(conn ? std::move(*conn) : platform::LocalConn());
}

bool LineClient::Send(std::string_view bytes) { return conn_.valid() && conn_.Write(bytes).has_value(); }

LineClient::Read LineClient::ReadLine(std::chrono::milliseconds wait) {
  if (!conn_.valid()) return {Outcome::Closed, {}};
  // One deadline covers the whole call: several partial reads share `wait` rather than each
  // getting it afresh.
  conn_.SetReadDeadline(std::chrono::steady_clock::now() + wait);
  for (;;) {
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return {Outcome::Line, std::move(line)};
    }
    char chunk[64 * 1024];
    auto n = conn_.Read(chunk);
    if (!n) {
      // Only an error whose text mentions a timeout counts as silence; any other read error is
      // treated as a closed connection.
      if (n.error().text().find("timeout") != std::string::npos) return {Outcome::Silent, {}};
      return {Outcome::Closed, {}};
    }
    // A zero-byte read is end of stream; a partial line still in buf_ is not returned.
    if (*n == 0) return {Outcome::Closed, {}};
    buf_.append(chunk, *n);
  }
}

std::string LineClient::Call(std::string_view request_json) {
  if (!Send(std::string(request_json) + "\n")) return {};
  auto r = ReadLine();
  return r.outcome == Outcome::Line ? r.line : std::string();
}

}  // namespace testsupport
