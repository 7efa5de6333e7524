/*
 * Checks TCP reachability and local bindability. Names are resolved with getaddrinfo on a detached
 * thread, so the lookup can be abandoned at a deadline. Each resolved address is then tried with a
 * non-blocking connect bounded by the same deadline. ProbeTCP shares one deadline between lookup
 * and connects, so time spent resolving shortens the time left for connecting. CheckTCPListen
 * binds and listens on an IPv4 address and closes the socket straight away, reporting only whether
 * both steps succeeded.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "internal/platform/net.hpp"
#include "internal/platform/posix/errno_error.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// One resolved endpoint, copied out of the addrinfo list so it outlives freeaddrinfo; family picks
// the socket domain used for the connect.
struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = 0;
};

// getaddrinfo has no time-out of its own: it runs on a task that may outlive the wait
// (it then finishes into state nobody reads any more).
base::Result<std::vector<Address>> Resolve(const std::string& host, const std::string& port,
                                           Clock::time_point deadline) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    std::vector<Address> addrs;
  };
  // Shared ownership keeps this state alive for the thread even after Resolve has returned on a
  // timeout.
  auto shared = std::make_shared<Shared>();
  // Host and port are captured by value, since the caller's strings may be gone before the thread
  // runs getaddrinfo.
  std::thread([shared, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // An empty port passes null, so only the host is looked up, as ResolveHost does.
    int rc = ::getaddrinfo(host.c_str(), port.empty() ? nullptr : port.c_str(), &hints, &res);
    std::vector<Address> addrs;
    for (addrinfo* ai = res; rc == 0 && ai != nullptr; ai = ai->ai_next) {
      Address a;
      std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
      a.len = ai->ai_addrlen;
      a.family = ai->ai_family;
      addrs.push_back(a);
    }
    if (res != nullptr) ::freeaddrinfo(res);
    std::lock_guard lock(shared->mu);
    shared->done = true;
    shared->rc = rc;
    shared->addrs = std::move(addrs);
    shared->cv.notify_all();
  }).detach();

  std::unique_lock lock(shared->mu);
  // The predicate guards against spurious wake-ups and against a notify that came before the wait;
  // false means the deadline passed first.
  if (!shared->cv.wait_until(lock, deadline, [&] { return shared->done; })) {
    return base::Fail("lookup " + host + ": i/o timeout");
  }
  if (shared->rc != 0) {
    return base::Fail("lookup " + host + ": " + ::gai_strerror(shared->rc));
  }
  if (shared->addrs.empty()) return base::Fail("lookup " + host + ": no such host");
  return std::move(shared->addrs);
}

// One non-blocking connect, waited for until the deadline.
base::Result<void> ConnectBefore(const Address& a, Clock::time_point deadline) {
  int fd = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(ErrnoError("socket", errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // A connect that completes at once is success; Closer closes the socket on every path, since
  // only reachability is wanted.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) return {};
  if (errno != EINPROGRESS) return std::unexpected(ErrnoError("dial tcp", errno));
  for (;;) {
    // Rounded up, so 0.4 ms left becomes a 1 ms poll rather than 0, which would return at once and
    // spin.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return base::Fail("dial tcp: i/o timeout");
    pollfd p{fd, POLLOUT, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return std::unexpected(ErrnoError("dial tcp", errno));
    // After a poll time-out the loop recomputes the time left, which is then zero or less, and
    // returns the timeout error.
    if (rc == 0) continue;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return std::unexpected(ErrnoError("dial tcp", err));
    return {};
  }
}

}  // namespace

base::Result<void> ProbeTCP(const std::string& host, const std::string& port,
                            std::chrono::milliseconds timeout) {
  // One deadline covers the lookup and every connect attempt together.
  auto deadline = Clock::now() + timeout;
  auto addrs = Resolve(host, port, deadline);
  if (!addrs) return std::unexpected(addrs.error());
  std::optional<base::Error> last;
  // Addresses are tried in getaddrinfo's order; the first that connects wins, otherwise the last
  // failure is reported.
  for (const auto& a : *addrs) {
    auto r = ConnectBefore(a, deadline);
    if (r) return {};
    last = r.error();
    if (Clock::now() >= deadline) break;
  }
  // last is set here, because Resolve never returns an empty list, so the loop ran at least once.
  return std::unexpected(*last);
}

base::Result<void> ResolveHost(const std::string& name, std::chrono::milliseconds timeout) {
  auto addrs = Resolve(name, "", Clock::now() + timeout);
  if (!addrs) return std::unexpected(addrs.error());
  return {};
}

base::Result<void> CheckTCPListen(const std::string& host, int port) {
  std::string where = "listen tcp " + host + ":" + std::to_string(port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    return base::Fail(where + ": not an IPv4 address");
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ErrnoError(where + ": socket", errno));
  // SO_REUSEADDR lets the bind succeed on a port whose old connections linger in TIME_WAIT, so
  // only a live listener makes the check fail.
  SetReuseAddrOnly(fd);
  base::Result<void> result;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    result = std::unexpected(ErrnoError(where + ": bind", errno));
  } else if (::listen(fd, 1) != 0) {
    result = std::unexpected(ErrnoError(where + ": listen", errno));
  }
  ::close(fd);
  return result;
}

void SetReuseAddrOnly(int socket) {
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace platform
