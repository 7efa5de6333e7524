#pragma once

#include <map>
#include <string>

namespace testsupport {

// Points this test process's data directory (ProgramData), machine key and machine id
// at a private temporary folder, once per process, and gives the data directory
// ("<folder>/RavikNet"). The folder is removed when the process ends.
const std::string& PrivateDataDir();

// The environment of a service child run in --debug mode on the private folder `dir`:
// no service manager, its data directory, machine key, and a machine-id file holding
// `machineId` (written here as given), listening on `pipe`.
std::map<std::string, std::string> PrivateServiceEnv(const std::string& dir, const std::string& pipe,
                                                     const std::string& machineId);

}  // namespace testsupport
