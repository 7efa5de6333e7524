/*
 * Lists the system's network interfaces and tests whether a TCP port accepts connections.
 * getifaddrs yields one entry per address, so entries are merged by name into one NetInterface
 * each. State, type and description are read from /sys/class/net when a name is first seen, and
 * has_unicast is set by any IPv4 or IPv6 address. TcpOpen makes one non-blocking IPv4 connect with
 * a poll time-out.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <map>

#include "internal/platform/network.hpp"

namespace platform {
namespace {

// The first line of the file, or "" when it cannot be opened; sysfs attributes are one line each.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Link types counted as tunnels; any other value, including an unknown one, is not.
bool IsTunnelType(int arphrd) {
  switch (arphrd) {
    case ARPHRD_NONE:  // tun devices
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_PPP:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<NetInterface> ListInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::vector<NetInterface> out;
  std::map<std::string, std::size_t> index;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    std::string name = a->ifa_name != nullptr ? a->ifa_name : "";
    // index maps a name to its slot in out; fresh is false for the second and later addresses of
    // the same interface.
    auto [it, fresh] = index.emplace(name, out.size());
    if (fresh) {
      NetInterface ni;
      ni.name = name;
      std::string sys = "/sys/class/net/" + name;
      // Up when sysfs says so, or when the flags show both up and running; operstate can read
      // other values, such as "unknown", and the flags then decide.
      ni.up = ReadLine(sys + "/operstate") == "up" ||
              ((a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_RUNNING) != 0);
      std::string type = ReadLine(sys + "/type");
      // An unreadable type file leaves this false rather than parsing "" as 0.
      ni.tunnel_type = !type.empty() && IsTunnelType(std::atoi(type.c_str()));
      char driver[PATH_MAX];
      // One byte is kept back, but the result is used by length; the last path part of the link
      // target is the driver name, so a target ending in /drivers/foo gives foo.
      ssize_t n = ::readlink((sys + "/device/driver").c_str(), driver, sizeof driver - 1);
      if (n > 0) {
        std::string d(driver, static_cast<std::size_t>(n));
        ni.description = d.substr(d.find_last_of('/') + 1);
      } else {
        // Virtual devices have no driver link; their kind is the best description.
            std::ifstream in(sys + "/uevent");
        for (std::string line; std::getline(in, line);) {
          // substr(8) skips "DEVTYPE=", so "DEVTYPE=bridge" gives "bridge"; a later matching line
          // would win.
          if (line.starts_with("DEVTYPE=")) ni.description = line.substr(8);
        }
      }
      out.push_back(std::move(ni));
    }
    // Entries with no address, or with a non-IP family, only register the interface.
    if (a->ifa_addr != nullptr &&
        (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6)) {
      out[it->second].has_unicast = true;
    }
  }
  ::freeifaddrs(list);
  return out;
}

bool TcpOpen(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Only dotted IPv4 literals are accepted; a host name or an IPv6 address gives false.
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool open = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // One descriptor is polled, so 1 means it became ready (connected or failed) and 0 means a
    // time-out; SO_ERROR then decides.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return open;
}

}  // namespace platform
