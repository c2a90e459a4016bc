// The program `quandrel`: the saved interface language first, then the
// launch gate (a replaced instance, the single instance), then the
// application object and the shell around the workspace model.

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program/launch_gate.h"
#include "app/qt/app_delegate.h"
#include "app/qt/app_icon.h"
#include "app/qt/termination_signals.h"
#include "engine/settings/interface_language.h"
#include "engine/video/video_diagnostics_setting.h"
#include "engine/video/video_telemetry.h"
#include "runtime/state_directory.h"
#include "runtime/user_defaults.h"

int main(int argc, char** argv) {
  using namespace quandrel;
  TerminationSignals::catchSignals();
  configureInterfaceLanguageForLaunch(UserDefaults::standard());
  const std::vector<std::string> arguments(argv, argv + argc);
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
  const int status = QApplication::exec();
  telemetry.measurements().flush();
  return status;
}
