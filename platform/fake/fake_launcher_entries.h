#pragma once

#include <mutex>
#include <optional>

#include "platform/launcher_entries.h"

namespace quandrel::platform {

// A LauncherEntries that writes a viewer's entry as "[Desktop Entry]" and its
// name, and records the paste actions installed (no file is written), unless
// a failure knob is set.
class FakeLauncherEntries final : public LauncherEntries {
public:
  struct PasteAction {
    std::filesystem::path folder;
    std::filesystem::path executable;
    std::vector<Translation> translations;
  };

  std::optional<std::string> viewerEntry(const Viewer& viewer) const override;
  std::expected<void, PlatformError> installPasteAction(const std::filesystem::path& folder,
                                                        const std::filesystem::path& executable,
                                                        const std::vector<Translation>& translations) override;

  // --- knobs ---
  void failInstall(std::optional<PlatformError> error);
  // The paste actions installed so far, failed ones left out.
  std::vector<PasteAction> installed() const;

private:
  mutable std::mutex mutex_;
  std::optional<PlatformError> installFailure_;
  std::vector<PasteAction> installed_;
};

}  // namespace quandrel::platform
