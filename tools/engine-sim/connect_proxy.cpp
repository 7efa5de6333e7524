#include "tools/engine-sim/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace enginesim {

bool ConnectProxy::Start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed addr has port 0, so the kernel chooses a free port; getsockname reads it back so
  // that port() can report it.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return false;
  }
  port_ = ntohs(addr.sin_port);
  // The thread captures this and runs for the life of the process, so the proxy object must
  // outlive it.
  std::thread([this] { Serve(); }).detach();
  return true;
}

void ConnectProxy::Serve() {
  for (;;) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread([this, client] { Relay(client); }).detach();
  }
}

void ConnectProxy::Relay(int client) {
  // Request head: "CONNECT 127.0.0.1:port HTTP/1.1" ... blank line.
  std::string head;
  char c;
  // Reads one byte at a time so that nothing after the blank line is taken out of the socket,
  // because those bytes belong to the tunnel; the head is capped at 8192 bytes.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 &&
         ::recv(client, &c, 1, 0) == 1) {
    head += c;
  }
  int target = -1;
  if (head.starts_with("CONNECT ")) {
    std::string hostport = head.substr(8, head.find(' ', 8) - 8);
    auto colon = hostport.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (colon != std::string::npos &&
        ::inet_pton(AF_INET, hostport.substr(0, colon).c_str(), &addr.sin_addr) == 1 &&
        (ntohl(addr.sin_addr.s_addr) >> 24) == 127) {
      addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(hostport.substr(colon + 1))));
      target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(target, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(target);
        target = -1;
      }
    }
  }
  if (target < 0) {
    const char refuse[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    (void)::send(client, refuse, sizeof refuse - 1, MSG_NOSIGNAL);
    ::close(client);
    return;
  }
  const char ok[] = "HTTP/1.1 200 Connection Established\r\n\r\n";
  (void)::send(client, ok, sizeof ok - 1, MSG_NOSIGNAL);
  pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    if (::poll(fds, 2, -1) < 0) break;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      // Data read from the client (i == 0) goes to the target and counts as upload, and data from
      // the target counts as download; a zero or failed read, or a short send, ends both
      // directions.
      if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
        done = true;
        break;
      }
      (i == 0 ? up_ : down_) += n;
    }
    if (done) break;
  }
  ::close(client);
  ::close(target);
}

}  // namespace enginesim
