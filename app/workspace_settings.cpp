#include "app/workspace_settings.h"

#include "runtime/state_file_problem.h"

namespace quandrel {

WorkspaceSettings::WorkspaceSettings(const std::filesystem::path& stateDirectory, WorkspacePublication& publication,
                                     const Logger& logger)
    : store_(stateDirectory), publication_(publication), logger_(logger) {}

bool WorkspaceSettings::save(const std::function<void(WorkspacePreferences&)>& edit, WorkspaceAlert failure) {
  auto copy = preferences_;
  edit(copy);
  try {
    store_.save(copy);
  } catch (const std::exception& error) {
    logger_.error("Setting could not be saved: the settings file {} {}",
                  {priv(store_.file().string()), pub(stateFileProblemName(stateFileProblem(error, store_.file())))});
    if (unusable_) {
      publication_.showNotice(*unusable_);
    } else {
      publication_.showError(std::move(failure));
    }
    return false;
  }
  adopt(std::move(copy));
  return true;
}

bool WorkspaceSettings::savePeer(const Uuid& peer, const std::function<void(PeerPreferences&)>& edit,
                                 WorkspaceAlert failure) {
  return save(
      [&](WorkspacePreferences& preferences) {
        auto record = preferences.preferences(peer);
        edit(record);
        preferences.set(record, peer);
      },
      std::move(failure));
}

void WorkspaceSettings::write(const WorkspacePreferences& preferences) const { store_.save(preferences); }

// Views read the preferences too, so their change is announced like a
// change of the published state.
void WorkspaceSettings::adopt(WorkspacePreferences preferences) {
  publication_.announce();
  preferences_ = std::move(preferences);
}

void WorkspaceSettings::load(const std::vector<TrustedPeer>& peers) {
  StateFileProblem problem = StateFileProblem::unreadable;
  try {
    preferences_ = store_.load();
    return;
  } catch (const std::exception& error) {
    problem = stateFileProblem(error, store_.file());
    logger_.error("Workspace settings file {} unusable ({}); kept as it is, nothing shared until it is repaired",
                  {priv(store_.file().string()), pub(stateFileProblemName(problem))});
  }
  // Recovery: every loaded peer with every sharing direction off. The file
  // is left as it is; the next successful save replaces it.
  preferences_ = WorkspacePreferences();
  const PeerPreferences recovery{.edge = HandoffEdge::right,
                                 .placement = DevicePlacement::right,
                                 .receiveInput = false,
                                 .sendClipboard = false,
                                 .shareOnPaste = true,
                                 .receiveClipboard = false,
                                 .sendFiles = false,
                                 .receiveFiles = false,
                                 .shareScreen = false,
                                 .showScreenOnHandoff = false,
                                 .screenQuality = RemoteViewQuality::balanced,
                                 .keepAwake = false};
  for (const auto& peer : peers) preferences_.set(recovery, peer.id());
  unusable_ = UserText<SettingsAlert>(SettingsAlert::preferencesUnreadable,
                                      {store_.file().string(), std::string(stateFileProblemName(problem))});
  // After the paired-computer file's alert, when that one could not be read either.
  publication_.showNotice(*unusable_);
}

void WorkspaceSettings::correctAtStart(const std::function<bool(WorkspacePreferences&)>& edit) {
  if (!edit(preferences_)) return;
  try {
    store_.save(preferences_);
  } catch (const std::exception& error) {
    logger_.error("Unique placements could not be saved: {}", {pub(error.what())});
  }
}

}  // namespace quandrel
