#pragma once
// The real ravik-dev-backend as a child process, with its control endpoints at hand:
// what it received, its failure modes, and tokens minted with its own key.

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace testsupport {

class DevBackendProcess {
 public:
  // Starts the backend (extra command-line `args` allowed) and waits until it serves.
  explicit DevBackendProcess(const std::vector<std::string>& args = {});
  ~DevBackendProcess();
  DevBackendProcess(const DevBackendProcess&) = delete;
  DevBackendProcess& operator=(const DevBackendProcess&) = delete;

  // Empty when the backend did not come up; the test should stop then.
  const std::string& base() const { return base_; }
  const std::string& caFile() const { return ca_file_; }
  // Pins by level: "leaf", "intermediate", "root", "decoy".
  std::string pin(const std::string& level) const;
  // The development overrides that make the service trust this backend by its leaf pin.
  std::map<std::string, std::string> Env() const;
  std::string Output() const;

  // Every request received since the last Reset: method, target, headers (lower-case
  // names, lists of values) and body.
  nlohmann::json Requests();
  // "METHOD target" of every request received, in order.
  std::vector<std::string> Calls();
  void Reset();
  void SetMode(const std::string& mode, const std::string& path = "", int slowSeconds = 0);
  std::string Mint(const std::string& deviceId, const std::string& kind, long ttl);
  std::vector<std::string> Issued();

 private:
  nlohmann::json Control(const std::string& method, const std::string& path,
                         const std::string& body = "");

  TempDir dir_;
  std::unique_ptr<ChildProcess> proc_;
  std::string base_, ca_file_, host_;
  int port_ = 0;
  std::map<std::string, std::string> pins_;
};

}  // namespace testsupport
