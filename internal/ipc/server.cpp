#include "internal/ipc/server.hpp"

#include <semaphore>
#include <thread>

#include <fmt/format.h>

#include "internal/json/stream.hpp"

namespace ipc {
namespace {

constexpr int kDefaultTailLines = 200;
// How often a subscription with nothing to send checks whether its client has gone.
constexpr std::chrono::milliseconds kHangupCheck{500};

Response fromResult(const base::Result<void>& r) {
  return r ? okResp() : errResp(r.error().text());
}

}  // namespace

base::Result<platform::LocalListener> ListenPipe() {
  return platform::LocalListener::Listen(platform::PipePath());
}

base::Result<std::size_t> limitReader::read(std::span<char> buf) {
  if (n <= 0) return base::Fail(kErrTooLarge);
  if (static_cast<std::int64_t>(buf.size()) > n) buf = buf.first(static_cast<std::size_t>(n));
  auto got = r->Read(buf);
  if (got) n -= static_cast<std::int64_t>(*got);
  return got;
}

base::Result<void> writeMsg(platform::LocalConn& conn, const Response& resp) {
  auto frame = Frame(resp);
  if (!frame) frame = Frame(errResp(kErrUnencodable));
  if (!frame) return std::unexpected(frame.error());
  return conn.Write(*frame);
}

base::Error Server::Serve(platform::LocalListener& listener) {
  // Shared with the connection tasks, which may outlive this call.
  auto slots = std::make_shared<std::counting_semaphore<kMaxConnections>>(kMaxConnections);
  for (;;) {
    auto conn = listener.Accept();
    if (!conn) return conn.error();
    if (!slots->try_acquire()) {
      conn->Close();  // the 33rd connection gets no reply
      continue;
    }
    // The task takes its own copy of the server (the handler is shared), so it may
    // outlive this call and this object.
    std::thread([srv = *this, slots, c = std::move(*conn)]() mutable {
      srv.serveConn(std::move(c));
      slots->release();
    }).detach();
  }
}

void Server::serveConn(platform::LocalConn conn) {
  limitReader lr{&conn, kMaxRequestBytes, kMaxRequestBytes};
  json::StreamReader reader([&lr](std::span<char> buf) { return lr.read(buf); });
  for (;;) {
    lr.reset();
    conn.SetReadDeadline(std::chrono::steady_clock::now() + request_timeout_);
    auto text = reader.Next();
    if (!text) return;
    Request req;
    if (!json::Decode(*text, req)) return;
    if (auto ok = Validate(req); !ok) {
      (void)writeMsg(conn, errResp(ok.error().text()));
      continue;
    }
    if (req.cmd == CmdSubscribeState) {
      conn.SetReadDeadline(std::nullopt);
      stream(conn);
      return;
    }
    // A failed write is found by the next read.
    (void)writeMsg(conn, dispatch(req));
  }
}

Response Server::dispatch(const Request& req) {
  const Command& cmd = req.cmd;
  if (cmd == CmdStatus) {
    Response r = okResp();
    r.status = H->Status();
    return r;
  }
  if (cmd == CmdConnect) return fromResult(H->Connect(req.connect.value_or(ConnectArgs{})));
  if (cmd == CmdDisconnect) return fromResult(H->Disconnect());
  if (cmd == CmdSwitch) return fromResult(H->Switch(req.switchArgs.value_or(SwitchArgs{})));
  if (cmd == CmdLog) {
    int n = kDefaultTailLines;
    if (req.log && req.log->tail > 0) {
      n = req.log->tail > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                          : static_cast<int>(req.log->tail);
    }
    Response r = okResp();
    r.lines = H->Tail(n);
    return r;
  }
  if (cmd == CmdGetSettings) {
    auto s = H->GetSettings();
    if (!s) return errResp(s.error().text());
    Response r = okResp();
    r.settings = std::move(*s);
    return r;
  }
  if (cmd == CmdSetSettings) return fromResult(H->SetSettings(req.settings));
  if (cmd == CmdStats || cmd == CmdGetDomainTunnel || cmd == CmdSetDomainTunnel) {
    if (cmd == CmdSetDomainTunnel) {
      if (auto set = H->SetDomainTunnel(req.payload); !set) return errResp(set.error().text());
    }
    auto body = cmd == CmdStats ? H->Stats() : H->GetDomainTunnel();
    if (!body) return errResp(body.error().text());
    Response r = okResp();
    r.body = std::move(*body);
    return r;
  }
  if (cmd == CmdBackend) {
    if (!req.backend) return errResp("backend: пустой запрос");
    auto reply = H->Backend(req.backend->method, req.backend->path, req.backend->body.text);
    if (!reply) return errResp(reply.error().text());
    Response r = okResp();
    r.code = reply->code;
    r.body = json::Raw(std::move(reply->body));
    return r;
  }
  return errResp(fmt::format("неизвестная команда: {}", cmd));
}

void Server::stream(platform::LocalConn& conn) {
  Subscription sub = H->Subscribe();
  for (;;) {
    auto st = sub.queue->ReceiveUntil(std::chrono::steady_clock::now() + kHangupCheck);
    if (!st) {
      // Nothing to send: end when the queue was closed or the client has gone, so a
      // vanished subscriber does not hold its task until the next change of state.
      if (sub.queue->closed() || conn.PeerClosed()) break;
      continue;
    }
    Response ev = okResp();
    ev.event = true;
    ev.status = std::move(*st);
    if (!writeMsg(conn, ev)) break;
  }
  sub.cancel();
}

}  // namespace ipc
