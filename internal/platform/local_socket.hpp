#pragma once
// The service's local endpoint: a stream socket that only processes on this machine
// can reach. On Linux a Unix socket at /run/ravik-vpn.sock (RAVIK_PIPE overrides the
// path), mode 0666 in a root-owned directory so that any local user may connect and
// only root may create it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/base/error.hpp"

namespace platform {

// The endpoint's path: RAVIK_PIPE when set and non-empty, else the system default.
std::string PipePath();

// One connected stream. Move-only; closes its handle when destroyed. Reads and writes
// may run on different threads; Shutdown may be called from any thread.
class LocalConn {
 public:
  LocalConn() = default;
  explicit LocalConn(int fd) : fd_(fd) {}
  LocalConn(LocalConn&& other) noexcept;
  LocalConn& operator=(LocalConn&& other) noexcept;
  LocalConn(const LocalConn&) = delete;
  LocalConn& operator=(const LocalConn&) = delete;
  ~LocalConn();

  bool valid() const { return fd_ >= 0; }

  // Reads what is available, waiting until the read deadline if one is set.
  // 0 means the peer closed its end. Past the deadline: "i/o timeout".
  base::Result<std::size_t> Read(std::span<char> buf);
  // Writes all of `data` (never raises SIGPIPE).
  base::Result<void> Write(std::string_view data);
  void SetReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    deadline_ = deadline;
  }
  // True when the peer has closed the connection (a half-close does not count),
  // without reading anything.
  bool PeerClosed() const;
  // Ends both directions; a blocked Read returns 0.
  void Shutdown();
  void Close();

 private:
  int fd_ = -1;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// A listening endpoint. Accept and Close may be called from different threads:
// Close wakes a blocked Accept, which then fails.
class LocalListener {
 public:
  // Fails when a listener already answers at `path` (the first-instance rule); a stale
  // socket file left by a dead process is replaced.
  static base::Result<LocalListener> Listen(const std::string& path);

  LocalListener(LocalListener&& other) noexcept;
  LocalListener& operator=(LocalListener&&) = delete;
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;
  ~LocalListener();

  base::Result<LocalConn> Accept();
  // Stops accepting and removes the socket file. Idempotent.
  void Close();
  const std::string& path() const { return path_; }

 private:
  LocalListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
  std::atomic<bool> closed_{false};
};

// Connects to `path`. A busy listener (its backlog full) is retried every 10 ms until
// `timeout`; a missing or dead endpoint fails at once.
base::Result<LocalConn> DialLocal(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace platform
