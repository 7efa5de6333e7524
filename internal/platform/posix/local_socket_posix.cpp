/*
 * The POSIX local endpoint uses close-on-exec Unix stream sockets. A listener probes its path
 * before binding, so only one live owner can hold it. A connection's reads can honour an optional
 * deadline through poll, and a dialer retries only a full backlog. A listener's Close shuts the
 * socket down and removes the file but keeps the descriptor until destruction, so a blocked Accept
 * wakes and sees the closed flag.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "internal/platform/local_socket.hpp"
#include "internal/platform/posix/errno_error.hpp"

namespace platform {
namespace {

constexpr const char* kDefaultPipePath = "/run/ravik-vpn.sock";

base::Result<sockaddr_un> Address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL that the zeroed struct supplies, so a length
  // equal to sun_path's size is rejected too.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    return base::Fail("local socket path is empty or too long: " + path);
  }
  path.copy(addr.sun_path, path.size());
  return addr;
}

int NewSocket(bool nonblocking = false) {
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
}

bool SetBlocking(int fd) {
  // Clears O_NONBLOCK after the non-blocking connect, so later reads and writes block.
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int ConnectOnce(int fd, const sockaddr_un& addr) {
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  // Returns 0, or the errno of the last attempt after EINTR retries.
  return rc == 0 ? 0 : errno;
}

}  // namespace

std::string PipePath() {
  const char* env = std::getenv("RAVIK_PIPE");
  return env != nullptr && *env != '\0' ? std::string(env) : std::string(kDefaultPipePath);
}

// ---- LocalConn ----

LocalConn::LocalConn(LocalConn&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), deadline_(other.deadline_) {}

LocalConn& LocalConn::operator=(LocalConn&& other) noexcept {
  if (this != &other) {
    // The handle already held is closed before taking the other's. exchange leaves the source at
    // -1, so its destructor closes nothing.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    deadline_ = other.deadline_;
  }
  return *this;
}

LocalConn::~LocalConn() { Close(); }

void LocalConn::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void LocalConn::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

base::Result<std::size_t> LocalConn::Read(std::span<char> buf) {
  for (;;) {
    if (deadline_) {
      // Rounding up stops a remainder such as 0.4 ms from becoming a 0 ms poll that returns at
      // once. For example, 49.2 ms left gives a 50 ms wait.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0) return base::Fail("read: i/o timeout");
      pollfd p{fd_, POLLIN, 0};
      // The wait is capped at 2^30 ms so it fits poll's int argument.
      int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      if (rc < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(ErrnoError("read", errno));
      }
      if (rc == 0) continue;  // re-check the deadline
    }
    // Without a deadline recv blocks. After poll reports data or a hangup, recv returns the bytes
    // available, or 0 at the end of the stream.
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return std::unexpected(ErrnoError("read", errno));
  }
}

base::Result<void> LocalConn::Write(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error. Partial sends continue with
    // the rest.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError("write", errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool LocalConn::PeerClosed() const {
  // No events are requested, because POLLHUP, POLLERR and POLLNVAL are reported anyway. The zero
  // timeout makes this a check that does not wait.
  pollfd p{fd_, 0, 0};
  int rc = ::poll(&p, 1, 0);
  return rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// ---- LocalListener ----

base::Result<LocalListener> LocalListener::Listen(const std::string& path) {
  auto addr = Address(path);
  if (!addr) return std::unexpected(addr.error());

  // First-instance rule: a live listener at the path means the name is taken; a file
  // nobody listens on is what a dead process left behind.
  int probe = NewSocket(/*nonblocking=*/true);
  if (probe < 0) return std::unexpected(ErrnoError("socket", errno));
  int err = ConnectOnce(probe, *addr);
  ::close(probe);
  // 0 means a live listener accepted, and EAGAIN means a live one with a full backlog. Both
  // refuse, and the existing file is left alone.
  if (err == 0 || err == EAGAIN) {
    return base::Fail("listen " + path + ": address already in use by another process");
  }
  // ECONNREFUSED means a socket file with nobody listening, which is removed so bind can take the
  // name. Other errors, such as a missing file, go on to bind.
  if (err == ECONNREFUSED) ::unlink(path.c_str());

  int fd = NewSocket();
  if (fd < 0) return std::unexpected(ErrnoError("socket", errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(ErrnoError("listen " + path, e));
  }
  // Any local user may connect; creating the socket needs write access to its folder.
  if (::chmod(path.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    // If chmod or listen fails, the file this call just bound is removed.
    int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(ErrnoError("listen " + path, e));
  }
  return LocalListener(fd, path);
}

// An atomic cannot be moved, so its current value is copied.
LocalListener::LocalListener(LocalListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      closed_(other.closed_.load()) {}

LocalListener::~LocalListener() {
  Close();
  // Close keeps the descriptor open, so it is closed here.
  if (fd_ >= 0) ::close(fd_);
}

void LocalListener::Close() {
  // A moved-from listener has fd_ -1. exchange lets only the first Close act.
  if (fd_ < 0 || closed_.exchange(true)) return;
  // shutdown wakes a thread blocked in accept; the descriptor itself stays open until
  // destruction so that thread never sees a reused number.
  ::shutdown(fd_, SHUT_RDWR);
  ::unlink(path_.c_str());
}

base::Result<LocalConn> LocalListener::Accept() {
  for (;;) {
    if (closed_.load()) return base::Fail("accept: use of closed listener");
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return LocalConn(fd);
    int e = errno;
    // ECONNABORTED comes from a client that left before being accepted, so the loop waits for the
    // next one.
    if (e == EINTR || e == ECONNABORTED) continue;
    // After Close, the error that woke accept is reported as a closed listener, not as the raw
    // errno.
    if (closed_.load()) return base::Fail("accept: use of closed listener");
    return std::unexpected(ErrnoError("accept", e));
  }
}

// ---- dialing ----

base::Result<LocalConn> DialLocal(const std::string& path, std::chrono::milliseconds timeout) {
  auto addr = Address(path);
  if (!addr) return std::unexpected(addr.error());
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Non-blocking, so that a full backlog answers EAGAIN instead of blocking forever.
    int fd = NewSocket(/*nonblocking=*/true);
    if (fd < 0) return std::unexpected(ErrnoError("socket", errno));
    int err = ConnectOnce(fd, *addr);
    if (err == 0) {
      // If the switch to blocking mode fails, the socket is closed and that errno is reported.
      if (!SetBlocking(fd)) err = errno;
      if (err == 0) return LocalConn(fd);
    }
    ::close(fd);
    // Only EAGAIN is retried, every 10 ms until the deadline, so a 1 s timeout allows about 100
    // attempts. A missing or refused endpoint fails at once.
    if (err != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(ErrnoError("dial " + path, err));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace platform
