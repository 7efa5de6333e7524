/*
 * Stores files as machine-bound envelopes: Protect seals data and puts the header in front,
 * Unprotect strips the header and opens the rest, and WriteFile and ReadFile join these to the
 * data-directory path from Path.
 */
#include "internal/secrets/secrets.hpp"

#include "internal/platform/files.hpp"
#include "internal/platform/machine.hpp"

namespace secrets {

base::Result<std::string> Protect(std::string_view data) {
  auto sealed = platform::SealForMachine(data);
  if (!sealed) return std::unexpected(sealed.error());
  std::string out(kEnvelopeHeader);
  out += *sealed;
  return out;
}

// Content without the exact header, including "RNDPAPI1" lacking its newline, comes back as plain
// text.
std::string Unprotect(std::string_view content) {
  if (!content.starts_with(kEnvelopeHeader)) return std::string(content);
  content.remove_prefix(kEnvelopeHeader.size());
  // A header with nothing after it gives empty without calling the platform.
  if (content.empty()) return {};
  // Another machine's file, or a damaged one, reads as empty: every store then falls
  // back to its defaults.
  auto opened = platform::OpenForMachine(content);
  return opened ? std::move(*opened) : std::string();
}

base::Result<void> WriteFile(std::string_view name, std::string_view data, unsigned mode) {
  auto envelope = Protect(data);
  if (!envelope) return std::unexpected(envelope.error());
  // Sealing happens before any write, so a sealing failure leaves the existing file as it was.
  return platform::WriteFileAtomic(Path(name), *envelope, mode);
}

base::Result<std::string> ReadFile(std::string_view name) {
  auto content = platform::ReadFile(Path(name));
  if (!content) return std::unexpected(content.error());
  return Unprotect(*content);
}

base::Result<void> Remove(std::string_view name) { return platform::RemoveFile(Path(name)); }

}  // namespace secrets
