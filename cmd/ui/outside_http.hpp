#pragma once
// The HTTP client of the desktop program's own requests (outside services and the
// engine's control API): direct connections only (proxy settings are not consulted),
// a new connection for every request, redirects followed as browsers do.

#include <chrono>
#include <string>
#include <vector>

#include "internal/base/error.hpp"

namespace ui {

struct HttpReply {
  long status = 0;
  std::string body;  // empty for HEAD
};

class HttpClient {
 public:
  // `total` bounds each request from start to end; `handshake` bounds connecting,
  // TLS handshake included.
  explicit HttpClient(std::chrono::milliseconds total,
                      std::chrono::milliseconds handshake = std::chrono::seconds(5))
      : total_(total), handshake_(handshake) {}

  // A transport failure (no connection, time-out, TLS failure) is an error; any HTTP
  // reply, whatever its status, is a reply. `headers` are "Name: value" lines.
  base::Result<HttpReply> Get(const std::string& url,
                              const std::vector<std::string>& headers = {}) const;
  base::Result<HttpReply> Head(const std::string& url) const;

 private:
  base::Result<HttpReply> perform(bool head, const std::string& url,
                                  const std::vector<std::string>& headers) const;

  std::chrono::milliseconds total_;
  std::chrono::milliseconds handshake_;
};

}  // namespace ui
