#include "app/qt/pages/display_settings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace quandrel {

namespace {

// Each desktop's display settings, in the order tried: the program, then
// its arguments.
const std::vector<std::vector<std::string>>& knownDisplaySettings() {
  static const std::vector<std::vector<std::string>> known{
      {"gnome-control-center", "display"},
      {"systemsettings", "kcm_kscreen"},
      {"kcmshell5", "kcm_kscreen"},
      {"xfce4-display-settings"},
      {"lxqt-config-monitor"},
      {"mate-display-properties"},
      {"cinnamon-settings", "display"},
      {"arandr"},
  };
  return known;
}

}  // namespace

std::optional<std::vector<std::string>> displaySettingsCommand() {
  for (const auto& command : knownDisplaySettings()) {
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(command.front()));
    if (found.isEmpty()) continue;
    std::vector<std::string> argv = command;
    argv.front() = found.toStdString();
    return argv;
  }
  return std::nullopt;
}

bool openDisplaySettings() {
  const auto command = displaySettingsCommand();
  if (!command) return false;
  QStringList arguments;
  for (auto argument = command->begin() + 1; argument != command->end(); ++argument) {
    arguments << QString::fromStdString(*argument);
  }
  return QProcess::startDetached(QString::fromStdString(command->front()), arguments);
}

}  // namespace quandrel
