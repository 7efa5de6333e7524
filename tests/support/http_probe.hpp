#pragma once
// Small HTTP exchanges on loopback for tests: a JSON GET, and a GET sent through an
// HTTP CONNECT proxy (the engine stand-in's), so tests can make real traffic.

#include <nlohmann/json.hpp>

#include <string>

namespace testsupport {

// GET http://127.0.0.1:<port><path> with "Authorization: Bearer <secret>" when the
// secret is not empty; the parsed body, or null when there is none or it is not JSON.
nlohmann::json HttpGetJson(int port, const std::string& path, const std::string& secret = "");

// Opens a tunnel through the proxy to 127.0.0.1:<targetPort>, sends a GET of `path`
// and gives the whole raw answer ("" when the tunnel was refused).
std::string HttpThroughConnectProxy(int proxyPort, int targetPort, const std::string& path);

}  // namespace testsupport
