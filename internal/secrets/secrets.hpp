#pragma once
// Stored files of the service: each lives in the data directory and is wrapped in a
// machine-bound protection envelope ("RNDPAPI1\n" followed by the sealed blob), so a
// copy taken to another machine reads as empty. Files without the header are read
// as they are.

#include <string>
#include <string_view>

#include "internal/base/error.hpp"
#include "internal/secrets/basedir.hpp"

namespace secrets {

inline constexpr std::string_view kEnvelopeHeader = "RNDPAPI1\n";

// Seals `data` into an envelope.
base::Result<std::string> Protect(std::string_view data);
// The data inside an envelope; content without the header is given back unchanged;
// an envelope that cannot be opened here (another machine, damage) gives "".
std::string Unprotect(std::string_view content);

// Protects `data` and stores it as `Path(name)` with `mode`, crash-safely: the old
// file stays whole until the new one has been written and flushed.
base::Result<void> WriteFile(std::string_view name, std::string_view data, unsigned mode);
// The unprotected content of `Path(name)`; a missing file is an error.
base::Result<std::string> ReadFile(std::string_view name);
base::Result<void> Remove(std::string_view name);

}  // namespace secrets
