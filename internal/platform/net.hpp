#pragma once
// TCP facilities of the desktop program: timed connection probes, name resolution
// with the system resolver, and the listener checks of the bridge.

#include <chrono>
#include <string>

#include "internal/base/error.hpp"

namespace platform {

// Resolves `host` and opens a TCP connection to `port` on one of its addresses, all
// within `timeout`, then closes it at once. The error says which step failed.
base::Result<void> ProbeTCP(const std::string& host, const std::string& port,
                            std::chrono::milliseconds timeout);

// Resolves `name` with the system's resolver; fails when it gives no address within
// `timeout`.
base::Result<void> ResolveHost(const std::string& name, std::chrono::milliseconds timeout);

// Why a TCP listener cannot open on host:port right now ("listen tcp 127.0.0.1:12360:
// bind: Address already in use"), or success when it could. Used to describe a failed
// bind of a server library that reports no reason.
base::Result<void> CheckTCPListen(const std::string& host, int port);

// Socket options for a listener that must fail to bind a port already taken: address
// reuse after TIME_WAIT only, no port sharing.
void SetReuseAddrOnly(int socket);

}  // namespace platform
