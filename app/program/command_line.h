#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// What the options of a start ask for, read before anything else happens:
// none of these is handed to a running instance.
//   - run: start (or hand links to the running instance) as usual;
//   - help, version: print the usage or the version and end with 0;
//   - quit: ask the running instance to quit and wait until it has gone
//     (`--quit`; scripts/run uses it before starting a new build);
//   - refuse: an option the program does not know, or one whose value is
//     missing; print the usage to the error output and end with 2.
// Options are "--help" ("-h"), "--version", "--quit", and the ones the program
// starts itself with: "--paste-into", "--permission-relaunch-parent" and
// "--permission-resume", each followed by its value. Every other argument
// starting with "-" is refused; the rest are links.
struct CommandLine {
  enum class Action { run, help, version, quit, refuse };

  static constexpr std::string_view kHelp = "--help";
  static constexpr std::string_view kShortHelp = "-h";
  static constexpr std::string_view kVersion = "--version";
  static constexpr std::string_view kQuit = "--quit";
  static constexpr int kRefusedStatus = 2;

  Action action = Action::run;
  // The refused argument, for the message.
  std::string refused;

  static CommandLine read(const std::vector<std::string>& arguments);
};

// The usage text, ending with a line break.
std::string commandLineUsage();
// "quandrel <version> (<build>)", ending with a line break.
std::string commandLineVersion();

}  // namespace quandrel
