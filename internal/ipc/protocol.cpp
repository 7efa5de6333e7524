/*
 * Checks that a request carries protocol version 1 and a non-empty command, and that a reply
 * carries version 1. Failures give an error text naming the received and expected versions.
 */
#include "internal/ipc/protocol.hpp"

#include <fmt/format.h>

namespace ipc {

base::Result<void> Validate(const Request& req) {
  if (req.proto != kProtoVersion) {
    return base::Fail(fmt::format("несовместимая версия протокола: got {}, want {}", req.proto,
                                  kProtoVersion));
  }
  // Only emptiness is checked here; an unknown name passes and dispatch answers it with its own
  // error.
  if (req.cmd.empty()) return base::Fail("пустая команда");
  return {};
}

base::Result<void> ValidateProto(const Response& resp) {
  if (resp.proto != kProtoVersion) {
    return base::Fail(fmt::format("несовместимая версия протокола службы: got {}, want {}",
                                  resp.proto, kProtoVersion));
  }
  return {};
}

}  // namespace ipc
