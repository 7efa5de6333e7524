/*
 * Each record lists its members in a JsonFields tuple, which the json codec uses to read and write
 * them under the given keys. Omit::Empty leaves a member out of the output when it is empty, so
 * optional arguments and reply parts stay off the wire. A request carries a version, a command and
 * the argument blocks that command uses. A reply carries the version, ok and err, plus whichever
 * of status, lines, settings, code and body the command fills. Frame turns either one into its
 * wire line.
 */
#pragma once
// Everything that crosses the pipe between the service and the desktop program:
// the records with their JSON keys, the commands, the states and the version checks.
// Each message is one JSON object written compactly and followed by a line feed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/error.hpp"
#include "internal/json/codec.hpp"

namespace ipc {

// Both Validate and ValidateProto reject any other value. A message without a proto key decodes as
// 0 and fails the check.
inline constexpr std::int64_t kProtoVersion = 1;

// A request's command name, compared exactly.
using Command = std::string;
// Compared exactly by dispatch, so "status" is an unknown command rather than STATUS.
inline constexpr std::string_view CmdStatus = "STATUS";
inline constexpr std::string_view CmdConnect = "CONNECT";
inline constexpr std::string_view CmdDisconnect = "DISCONNECT";
inline constexpr std::string_view CmdSwitch = "SWITCH";
inline constexpr std::string_view CmdLog = "LOG";
inline constexpr std::string_view CmdGetSettings = "GET_SETTINGS";
inline constexpr std::string_view CmdSetSettings = "SET_SETTINGS";
inline constexpr std::string_view CmdStats = "STATS";
inline constexpr std::string_view CmdGetDomainTunnel = "GET_DOMAIN_TUNNEL";
inline constexpr std::string_view CmdSetDomainTunnel = "SET_DOMAIN_TUNNEL";
inline constexpr std::string_view CmdBackend = "BACKEND";
// After this request the server stops answering requests on that connection and only pushes Status
// events.
inline constexpr std::string_view CmdSubscribeState = "SUBSCRIBE_STATE";

// The tunnel state.
using State = std::string;
// States are plain strings, and nothing here limits Status::state to these four values.
inline constexpr std::string_view StateDisconnected = "disconnected";
inline constexpr std::string_view StateConnecting = "connecting";
inline constexpr std::string_view StateConnected = "connected";
inline constexpr std::string_view StateError = "error";

using json::Field;
using json::Omit;

struct ConnectArgs {
  std::string mode;
  std::string maskId;
  std::string serverHost;
  bool adBlocker = false;
  bool killSwitch = false;

  static constexpr std::string_view kJsonName = "ConnectArgs";
  static constexpr auto JsonFields() {
    // No field is marked Omit, so all five are always written, empty or not. A CONNECT without a
    // connect block is dispatched with a default-constructed ConnectArgs.
    return std::tuple{Field("mode", &ConnectArgs::mode), Field("maskId", &ConnectArgs::maskId),
                      Field("serverHost", &ConnectArgs::serverHost),
                      Field("adBlocker", &ConnectArgs::adBlocker),
                      Field("killSwitch", &ConnectArgs::killSwitch)};
  }
  friend bool operator==(const ConnectArgs&, const ConnectArgs&) = default;
};

struct SwitchArgs {
  std::string serverHost;

  static constexpr std::string_view kJsonName = "SwitchArgs";
  static constexpr auto JsonFields() {
    return std::tuple{Field("serverHost", &SwitchArgs::serverHost)};
  }
};

struct LogArgs {
  // Zero or a negative value makes the server use its default of 200 lines. Values above int's
  // maximum are clamped to that maximum.
  std::int64_t tail = 0;

  static constexpr std::string_view kJsonName = "LogArgs";
  static constexpr auto JsonFields() { return std::tuple{Field("tail", &LogArgs::tail)}; }
};

struct BackendReq {
  std::string method;
  std::string path;
  // Kept as raw JSON text and omitted when empty. The server passes its text to the handler as the
  // body.
  json::Raw body;

  static constexpr std::string_view kJsonName = "BackendReq";
  static constexpr auto JsonFields() {
    return std::tuple{Field("method", &BackendReq::method), Field("path", &BackendReq::path),
                      Field("body", &BackendReq::body, Omit::Empty)};
  }
};

struct Request {
  std::int64_t proto = 0;
  Command cmd;
  std::optional<ConnectArgs> connect;
  std::optional<SwitchArgs> switchArgs;  // JSON key "switch"
  std::optional<LogArgs> log;
  // settings and payload stay raw so the service can read them with its own types. SET_SETTINGS
  // uses settings, and SET_DOMAIN_TUNNEL uses payload.
  json::Raw settings;
  std::optional<BackendReq> backend;
  json::Raw payload;

  static constexpr std::string_view kJsonName = "Request";
  static constexpr auto JsonFields() {
    return std::tuple{Field("proto", &Request::proto),
                      Field("cmd", &Request::cmd),
                      Field("connect", &Request::connect, Omit::Empty),
                      Field("switch", &Request::switchArgs, Omit::Empty),
                      Field("log", &Request::log, Omit::Empty),
                      Field("settings", &Request::settings, Omit::Empty),
                      Field("backend", &Request::backend, Omit::Empty),
                      Field("payload", &Request::payload, Omit::Empty)};
  }
};

struct Status {
  State state;
  std::string errMsg;
  std::string ip;
  // Only state is always written. Every other member drops out when empty, zero or false, so since
  // == 0 cannot be told apart from a missing since.
  std::int64_t since = 0;
  std::string maskId;
  std::string maskName;
  std::string protocol;
  bool otherVpn = false;
  std::string clashSecret;

  static constexpr std::string_view kJsonName = "Status";
  static constexpr auto JsonFields() {
    return std::tuple{Field("state", &Status::state),
                      Field("errMsg", &Status::errMsg, Omit::Empty),
                      Field("ip", &Status::ip, Omit::Empty),
                      Field("since", &Status::since, Omit::Empty),
                      Field("maskId", &Status::maskId, Omit::Empty),
                      Field("maskName", &Status::maskName, Omit::Empty),
                      Field("protocol", &Status::protocol, Omit::Empty),
                      Field("otherVpn", &Status::otherVpn, Omit::Empty),
                      Field("clashSecret", &Status::clashSecret, Omit::Empty)};
  }
  friend bool operator==(const Status&, const Status&) = default;
};

struct Response {
  std::int64_t proto = 0;
  bool ok = false;
  std::string err;
  std::optional<Status> status;
  std::vector<std::string> lines;
  json::Raw settings;
  // True only on subscription pushes, which tells them apart from replies. On ordinary replies it
  // is false and therefore omitted.
  bool event = false;
  // The code from the handler's backend reply, with body holding the reply's JSON. For other
  // commands it is 0 and therefore omitted.
  std::int64_t code = 0;
  json::Raw body;

  static constexpr std::string_view kJsonName = "Response";
  static constexpr auto JsonFields() {
    return std::tuple{Field("proto", &Response::proto),
                      Field("ok", &Response::ok),
                      Field("err", &Response::err, Omit::Empty),
                      Field("status", &Response::status, Omit::Empty),
                      Field("lines", &Response::lines, Omit::Empty),
                      Field("settings", &Response::settings, Omit::Empty),
                      Field("event", &Response::event, Omit::Empty),
                      Field("code", &Response::code, Omit::Empty),
                      Field("body", &Response::body, Omit::Empty)};
  }
};

// Checks a request before it is dispatched: the protocol version, then a command name.
base::Result<void> Validate(const Request& req);
// Checks the version of a reply from the service.
base::Result<void> ValidateProto(const Response& resp);

// One message in its wire form: compact JSON and a line feed. Fails when the message
// holds a raw value that is not JSON.
template <class Message>
base::Result<std::string> Frame(const Message& msg) {
  // Encoding fails when a Raw member holds text that is not JSON.
  auto text = json::Encode(msg);
  // The line feed is appended only on success, so an encoding error passes through unchanged.
  if (text) text->push_back('\n');
  return text;
}

}  // namespace ipc
