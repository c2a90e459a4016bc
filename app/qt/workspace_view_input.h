#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/qt/pages/keep_awake_switch.h"
#include "app/qt/pages/peer_proximity.h"
#include "app/qt/shared_apps_view.h"
#include "app/workspace_state.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/settings/workspace_preferences.h"
#include "engine/wire/records/device_placement.h"

namespace quandrel {

// What the workspace window renders: the model's published state and the few
// values the features give on request, read afresh for every render.
struct WorkspaceViewInput {
  WorkspaceState state;
  WorkspacePreferences preferences;
  // This computer's name as shown and announced: its local name, else the
  // computer's.
  std::string localName;
  // The name shown for each paired computer: its custom name, else its own.
  std::map<Uuid, std::string> peerNames;
  // Peers whose closed-lid claim is in force on this computer.
  PeerSet automaticLidClaims;
  // Only for peers whose screen hand-off watches Bluetooth proximity.
  std::map<Uuid, PeerProximity> proximity;
  // For every paired computer.
  std::map<Uuid, KeepAwakeSwitch> keepAwake;
  // The update controller's state, for the updates section: a check is
  // possible, automatic checks are on, this computer's version and status.
  bool updatesCanCheck = false;
  bool updatesAutomatic = false;
  std::string installedVersion;
  std::optional<UserText<UpdateStatus>> localUpdateStatus;
  // Paired computers that may be asked to update now.
  PeerSet updatable;
  // The diagnostics exchange: switched on here, and the peers asked.
  bool diagnosticsLocallyEnabled = false;
  PeerSet diagnosticsRequested;
  // The "Shared Apps" block, only for peers whose application link is up.
  std::map<Uuid, SharedAppsContent> sharedApps;
  // This computer's private and link-local IPv4 addresses.
  std::vector<std::string> localAddresses;
  // This computer's displays as tiles of the arrangement grid, and each
  // paired computer's effective cell around this one.
  std::vector<LocalWorkspaceDisplay> localDisplays;
  std::map<Uuid, DevicePlacement> placements;
  // This computer's displays: how many, and whether any sits in a row other
  // than the main display's.
  int displayCount = 1;
  bool displaysInSeveralRows = false;
  // "Start at login" can be switched (the program runs installed).
  bool startAtLoginAvailable = false;
  // The section a relaunch reopens (the permission feature's record).
  std::string savedSection;
  // A program that opens this desktop's display settings exists.
  bool displaySettingsAvailable = false;

  // The name shown for `peer` (its record's name when none is known).
  std::string nameOf(const TrustedPeer& peer) const;
};

}  // namespace quandrel
