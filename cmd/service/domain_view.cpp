/*
 * Builds the domain-tunnel view from the core stores and applies a change sent as JSON. The view
 * lists each predefined group with its domain count and whether its id is in the stored enabled
 * list, plus the stored custom domains. A change is decoded, merged with the stored custom domains
 * when it carries none, and saved.
 */
#include "cmd/service/domain_view.hpp"

#include <set>

#include "internal/core/domain_tunnel.hpp"

namespace service {

DomainTunnelView buildDomainTunnelView() {
  auto enabled_list = core::DomainTunnelEnabled();
  // A set makes each group's enabled check a lookup instead of a scan of the list.
  std::set<std::string> enabled(enabled_list.begin(), enabled_list.end());
  DomainTunnelView view;
  for (const auto& g : core::DomainGroups()) {
    view.groups.push_back({g.Badge, static_cast<std::int64_t>(g.Domains.size()),
                           enabled.contains(g.ID), g.ID, g.Name});
  }
  view.custom = core::DomainTunnelCustom();
  return view;
}

base::Result<void> applyDomainTunnelChange(std::string_view change) {
  DomainTunnelChange c;
  if (auto decoded = json::Decode(change, c); !decoded) return decoded;
  std::vector<std::string> custom;
  if (c.custom) {
    custom = std::move(*c.custom);
  } else if (auto stored = core::DomainTunnelCustom()) {
    custom = std::move(*stored);  // a change of groups alone keeps the domains
  }
  // A change without an enabled list saves an empty one, so sending only custom domains turns
  // every group off.
  return core::SaveDomainTunnel(c.enabled.value_or(std::vector<std::string>{}), custom);
}

}  // namespace service
