#pragma once
// The front end's static files, served the way a common static file server does:
// content type from the extension (or the first bytes), conditional and range requests,
// a folder answered with its index.html or a listing, and nothing outside the folder.

#include <string>
#include <string_view>

#include "cmd/ui/bridge.hpp"

namespace ui {

// Serves `rel` (a decoded path below the folder, without its leading "/") from `root`.
void serveStatic(const std::string& root, std::string_view rel, const ApiRequest& r, Writer& w);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") both ways.
std::string httpDate(std::chrono::system_clock::time_point t);
std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view s);

}  // namespace ui
