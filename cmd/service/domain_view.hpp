#pragma once
// The domain-tunnel view the desktop program shows, and the change it sends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.hpp"
#include "internal/json/codec.hpp"

namespace service {

struct DomainGroupView {
  std::string badge;
  std::int64_t count = 0;
  bool enabled = false;
  std::string id;
  std::string name;

  static constexpr std::string_view kJsonName = "DomainGroupView";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("badge", &DomainGroupView::badge), Field("count", &DomainGroupView::count),
                      Field("enabled", &DomainGroupView::enabled), Field("id", &DomainGroupView::id),
                      Field("name", &DomainGroupView::name)};
  }
};

struct DomainTunnelView {
  std::optional<std::vector<std::string>> custom;  // null until something is stored
  std::vector<DomainGroupView> groups;

  static constexpr std::string_view kJsonName = "DomainTunnelView";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("custom", &DomainTunnelView::custom),
                      Field("groups", &DomainTunnelView::groups)};
  }
};

struct DomainTunnelChange {
  std::optional<std::vector<std::string>> enabled;
  std::optional<std::vector<std::string>> custom;

  static constexpr std::string_view kJsonName = "DomainTunnelChange";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("enabled", &DomainTunnelChange::enabled),
                      Field("custom", &DomainTunnelChange::custom)};
  }
};

// Every predefined group with its state; stored ids that name no group are not shown.
DomainTunnelView buildDomainTunnelView();
// Stores a change; a change without custom domains keeps the stored ones.
base::Result<void> applyDomainTunnelChange(std::string_view change);

}  // namespace service
