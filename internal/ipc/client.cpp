/*
 * Implements the pipe client. NewClient wraps a dialed connection in a heap-held State, pairing
 * the connection with a stream reader that pulls from it. Each Call writes one framed request and
 * decodes the next JSON value as its reply. Backend and Disconnect only build a Request and go
 * through Call. Close shuts the connection but keeps the State, so later calls fail on the
 * validity check.
 */
#include "internal/ipc/client.hpp"

#include "internal/json/stream.hpp"

namespace ipc {

base::Result<platform::LocalConn> DialPipe(std::chrono::milliseconds timeout) {
  return platform::DialLocal(platform::PipePath(), timeout);
}

struct Client::State {
  explicit State(platform::LocalConn c)
      : conn(std::move(c)), dec([this](std::span<char> buf) { return conn.Read(buf); }) {}

  platform::LocalConn conn;
  json::StreamReader dec;  // reads from conn, so State never moves
};

Client::Client(std::unique_ptr<State> state) : s_(std::move(state)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Client NewClient(platform::LocalConn conn) {
  return Client(std::make_unique<Client::State>(std::move(conn)));
}

base::Result<Response> Client::Call(Request req) {
  // A moved-from Client has no State and a closed one holds an invalid connection; both get the
  // same error.
  if (!s_ || !s_->conn.valid()) return base::Fail("ipc: use of closed connection");
  req.proto = kProtoVersion;
  auto frame = Frame(req);
  if (!frame) return base::Fail("ipc: encode request: ", frame.error());
  if (auto w = s_->conn.Write(*frame); !w) return std::unexpected(w.error());

  // Exactly one JSON value is read; a hang-up before it yields the reader's error, such as EOF.
  auto text = s_->dec.Next();
  if (!text) return std::unexpected(text.error());
  Response resp;
  if (auto d = json::Decode(*text, resp); !d) return std::unexpected(d.error());
  // The version is checked after decoding, so a wrong proto fails even when ok is true.
  if (auto v = ValidateProto(resp); !v) return std::unexpected(v.error());
  return resp;
}

base::Result<Response> Client::Backend(const std::string& method, const std::string& path,
                                       json::Raw body) {
  Request req{.cmd = std::string(CmdBackend)};
  req.backend = BackendReq{.method = method, .path = path, .body = std::move(body)};
  return Call(std::move(req));
}

base::Result<Response> Client::Disconnect() {
  return Call(Request{.cmd = std::string(CmdDisconnect)});
}

base::Result<void> Client::Close() {
  if (s_) s_->conn.Close();
  return {};
}

}  // namespace ipc
