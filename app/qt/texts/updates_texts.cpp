#include "app/qt/texts/updates_texts.h"

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

namespace {

constexpr std::string_view kBuildFormat = "Build %@";

}  // namespace

TextKey english(UpdateStatus kind) {
  switch (kind) {
    case UpdateStatus::checking:
      return "Checking for updates\u2026";
    case UpdateStatus::downloading:
      return "Downloading update\u2026";
    case UpdateStatus::installing:
      return "Installing \u00b7 reconnecting after restart\u2026";
    case UpdateStatus::current:
      return "Already up to date";
    case UpdateStatus::failed:
      return "Update failed. Check the other computer.";
    case UpdateStatus::busy:
      return "An update is already in progress on this computer.";
    case UpdateStatus::denied:
      return "Updates blocked: control from this computer is not allowed.";
    case UpdateStatus::approvalRequired:
      return "This update needs approval on the other computer.";
    case UpdateStatus::startFailed:
      return "Updates could not start: %@";
    case UpdateStatus::requesting:
      return "Requesting update\u2026";
    case UpdateStatus::noCompletion:
      return "No completion received. Check this computer\u2019s update status.";
    case UpdateStatus::updateManually:
      return "Update this computer manually once to enable remote updates.";
    case UpdateStatus::stoppedWaiting:
      return "Stopped waiting \u00b7 the remote update may still finish";
    case UpdateStatus::reconnected:
      return "Reconnected after installation \u00b7 checking version\u2026";
    case UpdateStatus::connectedBuild:
      return "Connected \u00b7 build %@";
  }
  return {};
}

TextKey localEnglish(UpdateStatus kind) {
  switch (kind) {
    case UpdateStatus::failed:
      return "Update failed. Check this computer\u2019s update status.";
    case UpdateStatus::approvalRequired:
      return "This update needs approval on this computer.";
    case UpdateStatus::denied:
      return "Updates are blocked on this computer.";
    default:
      return english(kind);
  }
}

QString text(const WorkspaceInstalledVersion& installed) {
  if (installed.version()) return QString::fromStdString(*installed.version());
  return catalogueText(kBuildFormat, {installed.build()});
}

}  // namespace quandrel
