#pragma once
// The service's end of the pipe: accepts up to 32 connections at once, reads requests
// under a size and time allowance, checks them, hands them to the Handler and writes
// the replies; "SUBSCRIBE_STATE" turns a connection into an event stream.

#include <chrono>
#include <cstdint>
#include <memory>

#include "internal/base/error.hpp"
#include "internal/ipc/handler.hpp"
#include "internal/ipc/protocol.hpp"
#include "internal/platform/local_socket.hpp"

namespace ipc {

inline constexpr int kMaxConnections = 32;
inline constexpr std::int64_t kMaxRequestBytes = 1'048'576;
inline constexpr std::chrono::seconds kRequestTimeout{60};
inline constexpr const char* kErrTooLarge = "ipc: сообщение превышает лимит";

// Creates the pipe; fails when another process already listens on it.
base::Result<platform::LocalListener> ListenPipe();

// Caps the bytes read from a connection while one request is awaited.
struct limitReader {
  platform::LocalConn* r;
  std::int64_t n;
  std::int64_t max;

  void reset() { n = max; }
  base::Result<std::size_t> read(std::span<char> buf);
};

inline Response okResp() { return Response{.proto = kProtoVersion, .ok = true}; }
inline Response errResp(std::string text) {
  return Response{.proto = kProtoVersion, .ok = false, .err = std::move(text)};
}

// The reply written in place of one that cannot be encoded as JSON (a backend answer
// whose body is not JSON, for one), so that every request still gets its one reply.
inline constexpr const char* kErrUnencodable = "ipc: ответ не удалось записать как JSON";

// Writes one reply in the wire framing; a reply that cannot be encoded is replaced by
// errResp(kErrUnencodable).
base::Result<void> writeMsg(platform::LocalConn& conn, const Response& resp);

class Server {
 public:
  explicit Server(std::shared_ptr<Handler> handler) : H(std::move(handler)) {}

  // Accepts until accepting fails (the listener was closed, most often) and gives that
  // error. Connections being served go on after it returns.
  base::Error Serve(platform::LocalListener& listener);

  void serveConn(platform::LocalConn conn);
  Response dispatch(const Request& req);
  void stream(platform::LocalConn& conn);

  // Shortens the 60-second wait for a request, for tests of the time-out.
  void SetRequestTimeoutForTesting(std::chrono::milliseconds t) { request_timeout_ = t; }

  std::shared_ptr<Handler> H;

 private:
  std::chrono::milliseconds request_timeout_ = kRequestTimeout;
};

}  // namespace ipc
