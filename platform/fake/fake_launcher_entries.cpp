#include "platform/fake/fake_launcher_entries.h"

namespace quandrel::platform {

std::optional<std::string> FakeLauncherEntries::viewerEntry(const Viewer& viewer) const {
  return "[Desktop Entry]\nName=" + viewer.name + "\n";
}

std::expected<void, PlatformError> FakeLauncherEntries::installPasteAction(
    const std::filesystem::path& folder, const std::filesystem::path& executable,
    const std::vector<Translation>& translations) {
  std::lock_guard lock(mutex_);
  if (installFailure_) return std::unexpected(*installFailure_);
  installed_.push_back({folder, executable, translations});
  return {};
}

void FakeLauncherEntries::failInstall(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  installFailure_ = std::move(error);
}

std::vector<FakeLauncherEntries::PasteAction> FakeLauncherEntries::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

}  // namespace quandrel::platform
