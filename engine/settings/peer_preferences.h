#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/handoff_edge.h"
#include "core/remote_view_quality.h"
#include "engine/transport/pairing_role.h"
#include "engine/wire/records/desktop_shortcut.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/remote_screen_scaling.h"
#include "engine/wire/records/screen_environment.h"
#include "engine/wire/records/screen_handoff_mode.h"
#include "runtime/json.h"

namespace quandrel {

// What the user of this machine decided about one paired machine: where it
// sits, what it may do here, what is sent to it, how its screen is shown and
// the name it is listed under. A plain copyable value; equality compares all
// 26 fields. A new peer starts from `defaults()`; a record made empty has
// every permission and sharing direction off and every optional absent.
//
// Settings that may be absent keep their absence: readers use the effective
// values below, each with one default, so that newer defaults reach old files.
//
// JSON: keys are the field names; `edge`, `receiveInput`, `sendClipboard`,
// `receiveClipboard`, `receiveFiles` and `shareScreen` are required, every
// other key may be missing or null (absent) and is written only when present.
// Unknown keys are ignored; a wrong type or an unknown enumeration or placement
// text fails the reading.
struct PeerPreferences {
  static constexpr std::size_t kMaximumNameCharacters = 64;
  static constexpr std::size_t kMaximumSharedApplications = 32;
  static constexpr std::size_t kMaximumBundleIdentifierBytes = 255;
  static constexpr std::size_t kMaximumApplicationNameBytes = 512;

  HandoffEdge edge{};
  std::optional<DevicePlacement> placement;
  bool receiveInput{};
  bool sendClipboard{};
  std::optional<bool> shareOnPaste;
  bool receiveClipboard{};
  std::optional<bool> sendFiles;
  bool receiveFiles{};
  bool shareScreen{};
  std::optional<bool> showScreenOnHandoff;  // earlier form of screenHandoffMode
  std::optional<ScreenHandoffMode> screenHandoffMode;
  std::optional<double> nearbyRSSI;  // dBm, measured when "nearby" was calibrated
  std::optional<RemoteViewQuality> screenQuality;
  std::optional<RemoteScreenScaling> screenScaling;
  std::optional<DesktopShortcut> desktopShortcut;
  std::optional<bool> edgeHandoff;
  std::optional<bool> hideCursorOnLeave;
  std::optional<bool> clearFocusOnLeave;
  std::optional<bool> lowLatencyMode;
  std::optional<bool> keepAwake;
  std::optional<bool> syncKeyboardLayout;
  std::optional<std::vector<std::string>> sharedApplications;  // bundle identifiers
  std::optional<std::map<std::string, std::string>> sharedApplicationNames;  // by bundle identifier
  std::optional<bool> excludeSharedAppChildWindows;
  std::optional<std::string> customName;
  std::optional<PairingRole> pairingRole;  // the role in force when the peer was paired

  // The record a peer gets before anything was decided for it: edge right,
  // placement `right`, every permission and sharing direction on, screen not
  // shown on hand-off, quality balanced, keep-awake off, everything else absent.
  static PeerPreferences defaults();

  // ---- effective values ----
  // `placement`, else the named cell of `edge`.
  DevicePlacement resolvedPlacement() const;
  bool sharesOnPaste() const { return shareOnPaste.value_or(true); }
  bool sendsFiles() const { return sendFiles.value_or(true); }
  // `screenHandoffMode`, else on when `showScreenOnHandoff` is true, else off.
  ScreenHandoffMode resolvedScreenHandoffMode() const;
  bool showsScreenOnHandoff() const { return resolvedScreenHandoffMode() == ScreenHandoffMode::on; }
  bool showsScreen(const std::optional<ScreenEnvironment>& environment, ProximityState proximity) const;
  RemoteViewQuality resolvedScreenQuality() const { return screenQuality.value_or(RemoteViewQuality::balanced); }
  RemoteScreenScaling resolvedScreenScaling() const { return screenScaling.value_or(RemoteScreenScaling::fit); }
  bool edgeHandoffEnabled() const { return edgeHandoff.value_or(true); }
  bool hidesCursorOnLeave() const { return hideCursorOnLeave.value_or(true); }
  bool clearsFocusOnLeave() const { return clearFocusOnLeave.value_or(false); }
  // Only a peer whose screen is shown automatically uses low latency; then
  // `lowLatencyMode` decides, absent counting as on.
  bool usesLowLatencyMode() const;
  bool keepsAwake() const { return keepAwake.value_or(false); }
  bool synchronizesKeyboardLayout() const { return syncKeyboardLayout.value_or(true); }
  bool excludesSharedAppChildWindows() const { return excludeSharedAppChildWindows.value_or(false); }
  bool blocksIncomingControl() const { return !receiveInput; }
  void setBlocksIncomingControl(bool blocks) { receiveInput = !blocks; }

  // Control and format characters (Cc, Cf) each become one space, white space
  // and line breaks are trimmed from both ends, and the result is cut to its
  // first 64 user-perceived characters. Nothing when nothing is left, or when
  // the text is not well-formed UTF-8.
  static std::optional<std::string> normalizedName(std::string_view text);
  // `customName` when present, otherwise `fallback` (the peer's own name).
  std::string displayName(std::string_view fallback) const;
  // Absent, or non-empty, at most 64 characters and its own normalised form.
  bool hasValidCustomName() const;
  // The shared application lists agree and keep their count and size limits.
  bool hasValidSharedApplications() const;
  // Removes every occurrence of the bundle identifier from both lists; a list
  // that is present stays present, even when it becomes empty.
  void removeSharedApplication(std::string_view bundleIdentifier);
  // A new record with every setting back at the base for its pairing role (or
  // the defaults without one); edge, placement and custom name are kept.
  PeerPreferences resettingSettings() const;

  friend bool operator==(const PeerPreferences&, const PeerPreferences&) = default;

  json::Json toJson() const;
  static PeerPreferences fromJson(const json::Json& j);
};

}  // namespace quandrel
