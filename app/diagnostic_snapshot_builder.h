#pragma once

#include <optional>

#include "app/workspace_state.h"
#include "engine/diagnostics/diagnostic_snapshot.h"
#include "engine/settings/workspace_preferences.h"
#include "engine/wire/workspace_installed_version.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the workspace model knows that goes into this machine's diagnostics
// snapshot for one peer. Borrowed for one build; nothing is kept.
struct DiagnosticSnapshotFacts {
  const WorkspaceState& state;
  const WorkspacePreferences& preferences;
  const std::optional<WorkspaceInstalledVersion>& installedVersion;
  // The peer's input-latency snapshot for this tick, when it is measured.
  std::optional<InputDiagnosticSnapshot> input;
  // What was recorded of the peer's shared windows since the last report.
  std::optional<SharedWindowDiagnosticSnapshot> sharedWindows;
  // The peer of the screen hand-off this machine controls or views, if any.
  std::optional<Uuid> controllingPeer;
  std::optional<Uuid> viewingPeer;
  // This machine's own screen environment as it reports it to peers.
  std::optional<ScreenEnvironment> environment;
  // This machine's proximity sample of the peer, carrying the workspace's
  // published presence of it.
  std::optional<ProximityDiagnosticSnapshot> proximity;
};

// This machine's state toward `peer`: the build (0 when unknown or out of
// range), the peer's effective automatic screen mode, every flag whose
// condition holds, and the input, shared-window, environment and proximity
// samples given.
// Only booleans, counts and timings: no names, texts or keys.
DiagnosticSnapshot buildDiagnosticSnapshot(const Uuid& peer, const DiagnosticSnapshotFacts& facts);

}  // namespace quandrel
