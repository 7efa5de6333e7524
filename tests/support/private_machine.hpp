#pragma once

#include <string>

namespace testsupport {

// Points this test process's data directory (ProgramData), machine key and machine id
// at a private temporary folder, once per process, and gives the data directory
// ("<folder>/RavikNet"). The folder is removed when the process ends.
const std::string& PrivateDataDir();

}  // namespace testsupport
