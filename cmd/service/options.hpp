#pragma once
// The service's command line: three switches, each written with one or two dashes.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace service {

struct Options {
  bool version = false;
  bool cleanupWfp = false;
  bool debug = false;
};

struct ParsedOptions {
  std::optional<Options> options;  // absent: exit with `exit_code` (help or a bad option)
  int exit_code = 0;
};

// Parses `args` (program name excluded). "-h" prints the option list to `err` and asks
// for exit 0; an option the program does not define prints the complaint and the list
// and asks for exit 2. Parsing stops at the first argument that is not an option.
ParsedOptions ParseOptions(const std::vector<std::string>& args, const std::string& program,
                           std::ostream& err);

}  // namespace service
