#pragma once

#include <vector>

#include "internal/core/domain_tunnel.hpp"

namespace core {

// The predefined groups, built once; DomainGroups() hands out copies.
const std::vector<DomainGroup>& predefinedDomainGroups();

}  // namespace core
