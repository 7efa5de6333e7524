#pragma once
// A loopback HTTP CONNECT proxy that counts the bytes it relays, so the stand-in
// engine's traffic totals are real: what a client sends through it is upload, what
// comes back is download. Only loopback targets are relayed.

#include <atomic>
#include <cstdint>
#include <thread>

namespace enginesim {

class ConnectProxy {
 public:
  // Listens on 127.0.0.1 on a free port.
  bool Start();
  std::uint16_t port() const { return port_; }
  std::int64_t uploaded() const { return up_.load(); }
  std::int64_t downloaded() const { return down_.load(); }

 private:
  void Serve();
  void Relay(int client);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::int64_t> up_{0};
  std::atomic<std::int64_t> down_{0};
};

}  // namespace enginesim
