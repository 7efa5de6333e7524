/*
 * Isolates a machine's identity for tests. PrivateDataDir redirects this process's own environment
 * once. PrivateServiceEnv builds the matching variables for a child service over a given folder.
 */
#include "tests/support/private_machine.hpp"

#include <cstdlib>
#include <fstream>

#include "tests/support/child_process.hpp"

namespace testsupport {

const std::string& PrivateDataDir() {
  // Function-local statics run the setup once per process, on first call, and the TempDir lives
  // until static destruction.
  static TempDir root;
  // setenv with overwrite 1 replaces any value the environment already held, so later code in this
  // process reads the private paths.
  static const std::string data_dir = [] {
    ::setenv("ProgramData", root.path().c_str(), 1);
    ::setenv("RAVIK_MACHINE_KEY", (root.path() + "/machine.key").c_str(), 1);
    std::string id = root.path() + "/machine-id";
    std::ofstream(id) << "5c6b3f0e2a9d4e7f8a1b2c3d4e5f6a7b\n";
    ::setenv("RAVIK_MACHINE_ID_FILE", id.c_str(), 1);
    return root.path() + "/RavikNet";
  }();
  return data_dir;
}

std::map<std::string, std::string> PrivateServiceEnv(const std::string& dir, const std::string& pipe,
                                                     const std::string& machineId) {
  // Writes machineId exactly as passed, including any trailing newline; the key file is only named
  // here.
  std::ofstream(dir + "/machine-id") << machineId;
  return {{"INVOCATION_ID", ""},
          {"NOTIFY_SOCKET", ""},
          {"ProgramData", dir},
          {"RAVIK_PIPE", pipe},
          {"RAVIK_MACHINE_KEY", dir + "/machine.key"},
          {"RAVIK_MACHINE_ID_FILE", dir + "/machine-id"}};
}

}  // namespace testsupport
