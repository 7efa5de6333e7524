/*
 * A no-op that always succeeds.
 */
#include "internal/tun/firewall_cleanup.hpp"

namespace tun {

base::Result<void> CleanupWFP() { return {}; }

}  // namespace tun
