/*
 * Compares dotted numeric versions component by component.
 */
#include "cmd/ui/versions.hpp"

#include <algorithm>
#include <charconv>

namespace ui {

std::vector<std::int64_t> verParts(std::string_view v) {
  // Build and pre-release suffixes are cut first, so "1.2.3-rc1+b5" gives 1,2,3; a non-numeric
  // piece ends the list, so "1.x.3" gives just 1.
  v = v.substr(0, v.find('+'));
  v = v.substr(0, v.find('-'));
  std::vector<std::int64_t> out;
  for (;;) {
    std::size_t dot = v.find('.');
    std::string_view piece = v.substr(0, dot);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size()) break;
    out.push_back(n);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return out;
}

bool verLess(std::string_view a, std::string_view b) {
  auto pa = verParts(a);
  auto pb = verParts(b);
  std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, so "1.2" and "1.2.0" are equal, and "1.2" is below "1.10".
    std::int64_t x = i < pa.size() ? pa[i] : 0;
    std::int64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace ui
