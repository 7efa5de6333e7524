#pragma once
// The desktop program's end of the pipe: a connection that carries requests and reads
// their replies. The program opens one connection per request and closes it after the
// reply; nothing is kept from one request to the next.

#include <chrono>
#include <memory>
#include <string>

#include "internal/base/error.hpp"
#include "internal/ipc/protocol.hpp"
#include "internal/json/raw.hpp"
#include "internal/platform/local_socket.hpp"

namespace ipc {

// Opens the service's pipe. While every instance is busy it retries every 10 ms until
// `timeout`; a pipe that does not exist (the service is not running) fails at once.
// On Windows the pipe is opened at the anonymous impersonation level so the service
// cannot act as the caller; a Unix socket carries no such identity.
base::Result<platform::LocalConn> DialPipe(std::chrono::milliseconds timeout);

// One pipe connection with its JSON writer and stream reader. Move-only; serves one
// caller at a time. After connecting no time-out applies: a call waits for the reply
// as long as the service takes or until the connection breaks.
class Client {
 public:
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends `req` with proto 1, whatever the caller put there, and reads one reply,
  // which must carry proto 1. A reply with ok false is still a reply, not an error.
  base::Result<Response> Call(Request req);
  // "BACKEND" with the three values (an empty body is left out).
  base::Result<Response> Backend(const std::string& method, const std::string& path,
                                 json::Raw body = {});
  base::Result<Response> Disconnect();
  // Closes the connection; later calls fail.
  base::Result<void> Close();

 private:
  friend Client NewClient(platform::LocalConn conn);
  struct State;
  explicit Client(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

Client NewClient(platform::LocalConn conn);

}  // namespace ipc
