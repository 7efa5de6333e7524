#pragma once
// Facts and secrets bound to this machine.

#include <string>
#include <string_view>

#include "internal/base/error.hpp"

namespace platform {

// The machine's identifier as the OS stores it (Linux: /etc/machine-id, or the file
// named by RAVIK_MACHINE_ID_FILE), surrounding whitespace removed.
base::Result<std::string> MachineId();

// Seals `data` so that only this machine can open it (AES-256-GCM under a key derived
// from a root-only random secret and the machine id). Gives nonce, ciphertext, tag.
base::Result<std::string> SealForMachine(std::string_view data);
// Opens a blob sealed on this machine; fails for another machine's or damaged blobs.
base::Result<std::string> OpenForMachine(std::string_view blob);

}  // namespace platform
