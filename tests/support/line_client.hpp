#pragma once
// A test client for the service's pipe: writes raw bytes and reads reply lines with a
// time limit, so a test can tell "answered", "closed" and "silent" apart.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/local_socket.hpp"

namespace testsupport {

class LineClient {
 public:
  enum class Outcome { Line, Closed, Silent };
  struct Read {
    Outcome outcome;
    std::string line;  // without the line feed
  };

  static LineClient Dial(const std::string& path);
  explicit LineClient(platform::LocalConn conn) : conn_(std::move(conn)) {}

  bool Send(std::string_view bytes);
  // The next line, or Closed when the service ended the connection, or Silent when
  // nothing complete arrived within `wait`.
  Read ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Sends one request line and gives the reply line ("" when none came).
  std::string Call(std::string_view request_json);
  void Close() { conn_.Close(); }
  bool connected() const { return conn_.valid(); }

 private:
  platform::LocalConn conn_;
  std::string buf_;
};

}  // namespace testsupport
