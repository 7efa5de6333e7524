/*
 * Fills a buffer with bytes from the kernel's random source.
 */
#include <sys/random.h>

#include <cerrno>

#include "internal/platform/posix/errno_error.hpp"
#include "internal/platform/random.hpp"

namespace platform {

base::Result<void> FillRandom(std::span<unsigned char> out) {
  while (!out.empty()) {
    ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError("getrandom", errno));
    }
    // getrandom may return fewer bytes than asked, for example on a large request; the loop asks
    // again for the rest.
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace platform
