#pragma once

#include <filesystem>
#include <string_view>

#include "engine/settings/workspace_preferences.h"

namespace quandrel {

// Keeps WorkspacePreferences in "workspace-preferences-v1.json" in the state
// folder. Holds only the file's location: no copy of the value, no open file.
// Used from the main thread, synchronously.
//
// The file is checked strictly on reading and on writing, and a file that
// cannot be vouched for is never used nor overwritten: while it breaks a
// check, load() and every save() fail, so the user's file stays on disk as it
// is until it is repaired or removed.
//
// Errors: Error<DeviceError>(unsupportedState) for a file above 1 MiB or a
// breach of the limits; json::DecodeError for text that does not decode;
// Error<FileError> for reading, folder and write failures.
class WorkspacePreferencesStore {
public:
  static constexpr std::string_view kFileName = "workspace-preferences-v1.json";
  static constexpr std::size_t kMaximumPeers = 64;
  static constexpr std::size_t kMaximumClosedLidPeers = 64;

  // Creates nothing.
  explicit WorkspacePreferencesStore(std::filesystem::path directory);

  const std::filesystem::path& file() const { return file_; }

  // A missing file gives version 2 with no peers and every option absent, and
  // nothing is written. Peer keys are returned in canonical upper-case UUID
  // text; two keys naming the same peer refuse the file. A version 1 file is
  // migrated (every permission direction of every peer turned on) and written
  // back as version 2 at once; a failure of that write fails the load.
  WorkspacePreferences load() const;

  // Reads the file on disk first and fails with that error (writing nothing)
  // when it cannot be read; then checks `preferences` (version exactly 2) and
  // writes it with canonical peer keys. Creates the folder (mode 0700) when missing.
  void save(const WorkspacePreferences& preferences) const;

private:
  void write(const WorkspacePreferences& preferences) const;

  std::filesystem::path directory_;
  std::filesystem::path file_;
};

}  // namespace quandrel
