// The program `quandrel`: its options first (help, version, quit: none
// reaches a running instance), then the X11 session it needs, the saved
// interface language, the launch gate (a replaced instance, the single
// instance), then the application object and the shell around the workspace
// model.

#include <xcb/xcb.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/program/command_line.h"
#include "app/program/display_session.h"
#include "app/program/instance_quit.h"
#include "app/program/launch_gate.h"
#include "app/program/single_instance.h"
#include "app/qt/app_delegate.h"
#include "app/qt/app_icon.h"
#include "app/qt/termination_signals.h"
#include "engine/settings/interface_language.h"
#include "engine/video/video_diagnostics_setting.h"
#include "engine/video/video_telemetry.h"
#include "runtime/app_localization.h"
#include "runtime/state_directory.h"
#include "runtime/user_defaults.h"

namespace {

using namespace quandrel;

bool x11DisplayOpens(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opened;
}

// `quandrel --quit`: 0 once no instance runs (any more), 1 while one still runs.
int quitCommand() {
  const auto folder = instanceFolder();
  if (!folder) return 0;
  const auto quit = quitRunningInstance(*folder);
  if (quit.outcome != InstanceQuit::Outcome::stillRunning) return 0;
  std::fprintf(stderr, "quandrel: the running Quandrel still runs: %s.\n", quit.reason.c_str());
  return 1;
}

// The options that end the start before anything else happens; none when the
// program is to run.
std::optional<int> answerCommandLine(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::run:
      return std::nullopt;
    case CommandLine::Action::help:
      std::fputs(commandLineUsage().c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::fputs(commandLineVersion().c_str(), stdout);
      return 0;
    case CommandLine::Action::quit:
      return quitCommand();
    case CommandLine::Action::refuse:
      std::fprintf(stderr, "quandrel: unknown option or missing value: %s\n\n", line.refused.c_str());
      std::fputs(commandLineUsage().c_str(), stderr);
      return CommandLine::kRefusedStatus;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  if (auto status = answerCommandLine(CommandLine::read(arguments))) return *status;
  const auto session = DisplaySession::detect([](const char* name) { return std::getenv(name); }, x11DisplayOpens);
  if (!session.runs()) {
    std::fputs(displaySessionRefusal(session).c_str(), stderr);
    return 1;
  }
  // The windows are X11 windows, under XWayland too.
  if (session.kind != DisplaySession::Kind::notNeeded)
    ::setenv(DisplaySession::kPlatformVariable.data(), DisplaySession::kX11Platform.data(), 1);
  TerminationSignals::catchSignals();
  configureInterfaceLanguageForLaunch(AppLocalization::shared(), UserDefaults::standard());
  LaunchGate gate = passLaunchGate(arguments);
  if (!gate.run) return gate.exitCode;
  // The process's video diagnostics, for everything that records into them;
  // they stay off unless the operator's environment asks.
  VideoTelemetry telemetry;
  applyVideoDiagnosticsSettings(readVideoDiagnosticsSettings([](const char* name) { return std::getenv(name); }),
                                telemetry);

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quandrel"));
  QApplication::setDesktopFileName(QString::fromUtf8(kBundleIdentifier.data(),
                                                     static_cast<qsizetype>(kBundleIdentifier.size())));
  QApplication::setWindowIcon(appIcon());
  QApplication::setQuitOnLastWindowClosed(false);

  TerminationSignals termination;
  AppDelegate delegate(arguments, std::move(gate.instance), telemetry);
  QObject::connect(&termination, &TerminationSignals::terminationRequested, &delegate, &AppDelegate::quit);
  if (!delegate.finishLaunching()) return 1;
  if (session.kind == DisplaySession::Kind::xwayland) delegate.showNotice(DesktopNotice::x11ApplicationsOnly);
  const int status = QApplication::exec();
  telemetry.measurements().flush();
  return status;
}
