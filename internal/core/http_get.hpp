#pragma once
// A plain HTTP(S) GET with time-outs and no proxy, for probes and local control APIs.
// Not for the backend: that goes through the pinned client.

#include <chrono>
#include <string>
#include <vector>

#include "internal/base/error.hpp"

namespace core {

struct HttpGetOptions {
  std::chrono::milliseconds timeout{5000};          // the whole exchange
  std::chrono::milliseconds connect_timeout{0};     // TCP and TLS set-up; 0: only `timeout`
  std::vector<std::string> headers;                 // "Name: value"
};

struct HttpReply {
  long status = 0;
  std::string body;
};

// Fails only when no answer arrives (transport error, time-out); any status is a reply.
base::Result<HttpReply> HttpGet(const std::string& url, const HttpGetOptions& opts);

}  // namespace core
