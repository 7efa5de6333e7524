#pragma once

#include "internal/base/error.hpp"

namespace tun {

// Closes the kill-switch firewall session this process holds, dropping its rules.
// Nothing on Linux opens such a session, so there is never anything to close; the
// hook stays so that the service's start and stop order is the same on every system.
base::Result<void> CleanupWFP();

}  // namespace tun
