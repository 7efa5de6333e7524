/*
 * Parses the service's switches from a table. Each Switch pairs a name and help text with a
 * pointer to an Options bool. ParseOptions walks the arguments and splits off any "=value". It
 * looks the name up in the table and sets the field through the pointer. A help request or any
 * error prints the usage list to `err` and returns no options, with exit 0 or 2.
 */
#include "cmd/service/options.hpp"

#include <array>

namespace service {
namespace {

struct Switch {
  const char* name;
  const char* help;
  // A pointer to a member lets the one loop in ParseOptions set whichever field matches.
  bool Options::*field;
};

// Listed in name order, as the option list prints them.
constexpr std::array<Switch, 3> kSwitches{{
    {"cleanup-wfp",
     "снять WFP-фильтры по нашему provider GUID и выйти (хук инсталлера/апгрейда, Фаза 5)",
     &Options::cleanupWfp},
    {"debug", "запустить логику службы в консоли (foreground) для отладки", &Options::debug},
    {"version", "напечатать версию и выйти", &Options::version},
}};

void PrintUsage(const std::string& program, std::ostream& err) {
  err << "Usage of " << program << ":\n";
  for (const auto& s : kSwitches) err << "  -" << s.name << "\n    \t" << s.help << "\n";
}

// Prints the complaint, then the usage, and asks for exit code 2.
ParsedOptions Fail(const std::string& complaint, const std::string& program, std::ostream& err) {
  err << complaint << "\n";
  PrintUsage(program, err);
  return {std::nullopt, 2};
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args, const std::string& program,
                           std::ostream& err) {
  Options opts;
  for (const std::string& arg : args) {
    // The first argument that is too short or has no leading dash stops parsing, and so does a
    // lone "-". For example, "--debug=true positional --version" leaves version false.
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option ends the options
    // One or two dashes are treated the same, so "-debug" equals "--debug".
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string name = arg.substr(dashes);
    // Rejects a name starting with a third dash or with '=', e.g. "---debug".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail("bad flag syntax: " + arg, program, err);
    }
    std::optional<std::string> value;
    // "--debug=false" splits into the name "debug" and the value "false".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const Switch* sw = nullptr;
    for (const auto& s : kSwitches) {
      if (name == s.name) sw = &s;
    }
    if (sw == nullptr) {
      // Help is checked only after the table lookup misses; it prints the usage with no complaint
      // and asks for exit 0.
      if (name == "h" || name == "help") {
        PrintUsage(program, err);
        return {std::nullopt, 0};
      }
      return Fail("flag provided but not defined: -" + name, program, err);
    }
    // A bare switch means true; a value must be one of the fixed spellings, and any other value is
    // an error.
    bool on = true;
    if (value) {
      if (*value == "1" || *value == "t" || *value == "T" || *value == "true" ||
          *value == "TRUE" || *value == "True") {
        on = true;
      } else if (*value == "0" || *value == "f" || *value == "F" || *value == "false" ||
                 *value == "FALSE" || *value == "False") {
        on = false;
      } else {
        return Fail("invalid boolean value \"" + *value + "\" for -" + name + ": parse error",
                    program, err);
      }
    }
    // A later repeat overwrites an earlier one: "-debug -debug=false" ends false.
    opts.*(sw->field) = on;
  }
  return {opts, 0};
}

}  // namespace service
