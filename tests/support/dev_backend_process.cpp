/*
 * Runs the development backend binary with its PKI in a private directory, and reads from its
 * standard output where it listens, which CA file it uses and its certificate pins by level. Env
 * turns these into the variables a program under test needs to reach it. Control sends TLS
 * requests, verified against that CA, to the backend's control endpoints, which Requests, Calls,
 * Reset, SetMode, Mint and Issued wrap. A failing control call throws.
 */
#include "tests/support/dev_backend_process.hpp"

#include <httplib.h>
#include <signal.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

DevBackendProcess::DevBackendProcess(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--dir", dir_.path() + "/pki"};
  all.insert(all.end(), args.begin(), args.end());
  proc_ = std::make_unique<ChildProcess>(RAVIK_DEV_BACKEND_BIN, all);
  // Rereads the whole output on each pass, up to 1000 times with 10 ms pauses, until four distinct
  // pin levels are seen; a repeated line just overwrites the same key.
  for (int i = 0; i < 1000 && pins_.size() < 4; ++i) {
    std::istringstream out(proc_->Stdout());
    for (std::string line; std::getline(out, line);) {
      // 15 and 14 are the lengths of the prefixes, so each value is what follows the equals sign.
      if (line.starts_with("RAVIK_API_BASE=")) base_ = line.substr(15);
      if (line.starts_with("RAVIK_CA_FILE=")) ca_file_ = line.substr(14);
      if (line.starts_with("pin ")) {
        // A line "pin leaf ABC" stores pins_["leaf"] = "ABC".
        auto sp = line.find(' ', 4);
        pins_[line.substr(4, sp - 4)] = line.substr(sp + 1);
      }
    }
    if (pins_.size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // With fewer than four pins base_ is cleared, so callers can tell start-up failed; host_ and
  // port_ stay unset.
  if (pins_.size() < 4) {
    base_.clear();
    return;
  }
  auto colon = base_.rfind(':');
  host_ = base_.substr(8, colon - 8);
  port_ = std::stoi(base_.substr(colon + 1));
}

DevBackendProcess::~DevBackendProcess() {
  proc_->Signal(SIGTERM);
  // A child still running after ten seconds is killed and reaped by ChildProcess's destructor.
  proc_->Wait(std::chrono::seconds(10));
}

std::string DevBackendProcess::pin(const std::string& level) const {
  auto it = pins_.find(level);
  return it == pins_.end() ? "" : it->second;
}

std::map<std::string, std::string> DevBackendProcess::Env() const {
  // Only the leaf pin is passed; if no leaf pin was read, the empty value makes ChildProcess
  // remove the variable.
  return {{"RAVIK_API_BASE", base_}, {"RAVIK_API_PINS", pin("leaf")}, {"RAVIK_CA_FILE", ca_file_}};
}

std::string DevBackendProcess::Output() const { return proc_->Stdout() + proc_->Stderr(); }

nlohmann::json DevBackendProcess::Control(const std::string& method, const std::string& path,
                                          const std::string& body) {
  httplib::SSLClient cli(host_, port_);
  cli.set_ca_cert_path(ca_file_.c_str());
  cli.enable_server_certificate_verification(true);
  // Any method other than GET is sent as a POST with a JSON body.
  auto res = method == "GET" ? cli.Get(path.c_str())
                             : cli.Post(path.c_str(), body, "application/json");
  // A transport error or any status other than 200 throws, with the response body or the transport
  // error text in the message.
  if (!res || res->status != 200) {
    throw std::runtime_error("dev backend control " + path + " failed: " +
                             (res ? res->body : httplib::to_string(res.error())));
  }
  return nlohmann::json::parse(res->body);
}

nlohmann::json DevBackendProcess::Requests() { return Control("GET", "/_dev/requests"); }

std::vector<std::string> DevBackendProcess::Calls() {
  std::vector<std::string> out;
  for (const auto& r : Requests()) {
    // Each recorded request becomes "METHOD target", e.g. "GET /v1/x".
    out.push_back(r["method"].get<std::string>() + " " + r["target"].get<std::string>());
  }
  return out;
}

void DevBackendProcess::Reset() { Control("POST", "/_dev/reset"); }

void DevBackendProcess::SetMode(const std::string& mode, const std::string& path, int slowSeconds) {
  Control("POST", "/_dev/mode",
          nlohmann::json{{"mode", mode}, {"path", path}, {"slowSeconds", slowSeconds}}.dump());
}

std::string DevBackendProcess::Mint(const std::string& deviceId, const std::string& kind, long ttl) {
  // Returns the reply's token field; ttl is sent exactly as given.
  return Control("POST", "/_dev/mint",
                 nlohmann::json{{"deviceId", deviceId}, {"kind", kind}, {"ttl", ttl}}.dump())["token"];
}

std::vector<std::string> DevBackendProcess::Issued() {
  return Control("GET", "/_dev/issued")["tokens"].get<std::vector<std::string>>();
}

}  // namespace testsupport
