/*
 * Two loopback HTTP helpers for tests. HttpGetJson uses an httplib client and turns any transport
 * failure into null and a non-JSON body into a parse result without throwing.
 * HttpThroughConnectProxy works on a raw socket. It asks the proxy for a CONNECT tunnel and
 * requires a 200 status line. It then sends a plain GET with Connection: close and reads until the
 * peer closes or the receive timeout fires.
 */
#include "tests/support/http_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace testsupport {

nlohmann::json HttpGetJson(int port, const std::string& path, const std::string& secret) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(5, 0);
  httplib::Headers headers;
  if (!secret.empty()) headers.emplace("Authorization", "Bearer " + secret);
  auto res = client.Get(path, headers);
  if (!res) return nullptr;
  // The third argument false makes a malformed body yield a discarded value instead of throwing
  // out of the helper.
  return nlohmann::json::parse(res->body, nullptr, false);
}

std::string HttpThroughConnectProxy(int proxyPort, int targetPort, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(proxyPort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Five-second receive limit: every recv below, in both lambdas and in the final loop, gives up
  // instead of blocking forever on a silent peer.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  // MSG_NOSIGNAL keeps a write to a closed socket from raising SIGPIPE in the test process; a
  // short write counts as failure.
  auto send_all = [fd](const std::string& s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); };
  // Appends to `got` until `end` appears, and returns false when the peer closes or the timeout
  // fires first; bytes past the marker stay in `got`.
  auto read_until = [fd](std::string& got, const std::string& end) {
    char buf[4096];
    while (got.find(end) == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  };
  std::string head;
  std::string target = "127.0.0.1:" + std::to_string(targetPort);
  // The tunnel counts as refused when the send fails, the reply headers never end, or the status
  // line lacks " 200 ".
  if (!send_all("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n") ||
      !read_until(head, "\r\n\r\n") || head.find(" 200 ") == std::string::npos) {
    ::close(fd);
    return {};
  }
  std::string answer;
  // Connection: close asks the target to end the stream after its answer, which is what lets the
  // read loop below finish.
  send_all("GET " + path + " HTTP/1.1\r\nHost: " + target + "\r\nConnection: close\r\n\r\n");
  read_until(answer, "\r\n\r\n");
  char buf[4096];
  // Everything up to close or timeout is appended, so the result holds the status line, headers
  // and body together.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

}  // namespace testsupport
