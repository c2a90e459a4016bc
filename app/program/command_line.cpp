#include "app/program/command_line.h"

#include <algorithm>
#include <array>

#include "app/program/instance_request.h"
#include "app/program/launch_gate.h"
#include "app/program/relaunch_parent.h"
#include "engine/wire/build_info.h"

namespace quandrel {

namespace {

// The options followed by a value.
constexpr std::array<std::string_view, 3> kValueOptions{InstanceRequest::kPasteIntoArgument, kRelaunchParentArgument,
                                                        kPermissionResumeArgument};

bool takesValue(std::string_view argument) {
  return std::find(kValueOptions.begin(), kValueOptions.end(), argument) != kValueOptions.end();
}

CommandLine refuse(std::string argument) { return {CommandLine::Action::refuse, std::move(argument)}; }

}  // namespace

CommandLine CommandLine::read(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kHelp || argument == kShortHelp) return {Action::help, {}};
    if (argument == kVersion) return {Action::version, {}};
    if (argument == kQuit) {
      line.action = Action::quit;
    } else if (takesValue(argument)) {
      if (i + 1 == arguments.size()) return refuse(argument);
      ++i;
    } else if (argument.starts_with('-')) {
      return refuse(argument);
    }
  }
  // "--quit" goes alone: links or a folder beside it would be lost.
  if (line.action == Action::quit && arguments.size() != 2) return refuse(std::string(kQuit));
  return line;
}

std::string commandLineUsage() {
  return "Usage: quandrel [link...]\n"
         "       quandrel --paste-into <folder>\n"
         "       quandrel --quit | --help | --version\n"
         "\n"
         "Starts Quandrel, or hands the links to the Quandrel already running and brings its\n"
         "window forward. Quandrel needs an X11 session; Wayland sessions are not supported.\n"
         "\n"
         "  <link>                 a quandrel:// link to open\n"
         "  --paste-into <folder>  paste the files copied on a paired computer into the folder\n"
         "  --quit                 ask the running Quandrel to quit and wait until it has ended\n"
         "  -h, --help             show this text and end\n"
         "  --version              show the version and end\n";
}

std::string commandLineVersion() {
  return std::string("quandrel ").append(kApplicationVersion).append(" (").append(kApplicationBuild).append(")\n");
}

}  // namespace quandrel
