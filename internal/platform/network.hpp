#pragma once
// Network facts of this machine that the supervisor needs.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct NetInterface {
  std::string name;         // the interface's name ("friendly name")
  std::string description;  // the driver's name where the system tells it, else ""
  bool up = false;          // operationally up
  bool tunnel_type = false; // a layer-3 tunnel device (no hardware address)
  bool has_unicast = false; // holds at least one IPv4 or IPv6 unicast address
};

// Every interface, in the system's order; empty when they cannot be listed.
std::vector<NetInterface> ListInterfaces();

// Whether a TCP connection to host:port opens within `timeout` (closed at once).
bool TcpOpen(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace platform
