#include "engine/settings/workspace_preferences_store.h"

#include "engine/settings/state_file.h"
#include "engine/transport/device_error.h"
#include "runtime/atomic_file.h"
#include "runtime/error.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

constexpr std::string_view kPeersKey = "peers";

// The limits every stored value keeps; the first breach refuses it. Returns
// the value with its peer keys in canonical text.
WorkspacePreferences checked(WorkspacePreferences preferences, bool acceptsVersion1) {
  const bool versionKnown = preferences.version == WorkspacePreferences::currentVersion ||
                            (acceptsVersion1 && preferences.version == 1);
  if (!versionKnown) fail(DeviceError::unsupportedState);
  if (preferences.peers.size() > WorkspacePreferencesStore::kMaximumPeers) fail(DeviceError::unsupportedState);
  if (!preferences.hasValidLocalName()) fail(DeviceError::unsupportedState);
  if (preferences.localKeepAwake &&
      (preferences.localKeepAwake->version != KeepAwakeState::kVersion || !preferences.localKeepAwake->configured()))
    fail(DeviceError::unsupportedState);
  if (preferences.closedLidAwakePeers &&
      preferences.closedLidAwakePeers->size() > WorkspacePreferencesStore::kMaximumClosedLidPeers)
    fail(DeviceError::unsupportedState);

  std::map<std::string, PeerPreferences> canonical;
  for (auto& [key, peer] : preferences.peers) {
    const auto id = Uuid::fromString(key);
    if (!id) fail(DeviceError::unsupportedState);
    // A lower-case key and an upper-case one for the same peer: which one
    // holds the user's settings cannot be told, so the file is refused.
    if (!canonical.emplace(id->toString(), std::move(peer)).second) fail(DeviceError::unsupportedState);
  }
  for (const auto& [key, peer] : canonical)
    if (!peer.hasValidSharedApplications() || !peer.hasValidCustomName()) fail(DeviceError::unsupportedState);
  preferences.peers = std::move(canonical);
  return preferences;
}

}  // namespace

WorkspacePreferencesStore::WorkspacePreferencesStore(std::filesystem::path directory)
    : directory_(std::move(directory)), file_(directory_ / kFileName) {}

WorkspacePreferences WorkspacePreferencesStore::load() const {
  WorkspacePreferences preferences;
  try {
    const auto data = state_file::read(file_);
    if (!data) return WorkspacePreferences();
    preferences = checked(WorkspacePreferences::fromJson(state_file::parse(*data, kPeersKey)), true);
  } catch (const Error<DeviceError>&) {
    state_file::logger().error("Workspace preferences refused: the file breaks a limit and is kept unchanged");
    throw;
  } catch (const json::DecodeError& e) {
    state_file::logger().error("Workspace preferences unreadable and kept unchanged: {}", {priv(e.what())});
    throw;
  } catch (const Error<FileError>& e) {
    state_file::logger().error("Workspace preferences could not be read: error {}", {pub(static_cast<std::int64_t>(e.code()))});
    throw;
  }

  if (preferences.version == 1) {
    for (auto& [key, peer] : preferences.peers) {
      peer.receiveInput = true;
      peer.sendClipboard = true;
      peer.receiveClipboard = true;
      peer.sendFiles = true;
      peer.receiveFiles = true;
      peer.shareScreen = true;
    }
    preferences.version = WorkspacePreferences::currentVersion;
    write(preferences);
  }
  return preferences;
}

void WorkspacePreferencesStore::save(const WorkspacePreferences& preferences) const {
  (void)load();
  write(checked(preferences, false));
}

void WorkspacePreferencesStore::write(const WorkspacePreferences& preferences) const {
  ensurePrivateDirectory(directory_);
  state_file::write(file_, preferences.toJson());
}

}  // namespace quandrel
