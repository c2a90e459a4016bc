#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "engine/diagnostics/input_diagnostic_snapshot.h"
#include "engine/diagnostics/shared_window_diagnostic_snapshot.h"
#include "engine/wire/records/proximity_diagnostic_snapshot.h"
#include "engine/wire/records/screen_environment.h"
#include "engine/wire/records/screen_handoff_mode.h"
#include "runtime/json.h"

namespace quandrel {

// One fact about the relation between this machine and one peer; carried as
// a member of a set (present = true). JSON: the case name; the list is closed.
enum class DiagnosticFlag {
  inputChannel,
  videoChannel,
  clipboardChannel,
  fileChannel,
  controllingPeer,
  viewingPeer,
  inputReady,
  screenPermission,
  inputPermission,
  sendClipboard,
  receiveClipboard,
  sendFiles,
  receiveFiles,
  blockControl,
  remoteAccessKnown,
  remoteScreenAllowed,
  remoteInputAllowed,
  remoteClipboardAllowed,
  proximityAway,
  proximityNearby,
  remoteLidClosed,
};

// This machine's state as it concerns one peer, as reported in a diagnostics
// packet and written in the diagnostics log.
//
// JSON: {"build", "mode", "flags", "input"?, "sharedWindows"?,
// "environment"?, "proximity"?}; optional keys are left out when absent and
// read null as absent; a repeated flag reads as one member; an unknown flag
// or mode fails the whole value. Other keys are ignored.
struct DiagnosticSnapshot {
  static constexpr std::int64_t kMaximumBuild = 1'000'000;

  // The installed build number, 0...kMaximumBuild; 0 when unknown.
  std::int64_t build = 0;
  ScreenHandoffMode mode = ScreenHandoffMode::off;
  std::set<DiagnosticFlag> flags;
  // Input latency measured toward the peer.
  std::optional<InputDiagnosticSnapshot> input;
  // The frames of the peer's shared windows seen here and the timings of
  // its input into this machine's shared windows, since the last report.
  std::optional<SharedWindowDiagnosticSnapshot> sharedWindows;
  // This machine's own lid, display and power report.
  std::optional<ScreenEnvironment> environment;
  // This machine's Bluetooth proximity facts about the peer.
  std::optional<ProximityDiagnosticSnapshot> proximity;

  // The build as reported: the decimal integer `text` when it lies within
  // 0...kMaximumBuild, else 0 (absent, not a number, or too large), so one
  // odd version record never makes a whole report invalid.
  static std::int64_t reportedBuild(std::optional<std::string_view> text);

  // `build` within range and every nested snapshot plausible.
  bool valid() const;

  json::Json toJson() const;
  static DiagnosticSnapshot fromJson(const json::Json& j);

  friend bool operator==(const DiagnosticSnapshot&, const DiagnosticSnapshot&) = default;
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::DiagnosticFlag> {
  using F = quandrel::DiagnosticFlag;
  static constexpr std::array<std::pair<F, std::string_view>, 21> table{{
      {F::inputChannel, "inputChannel"},
      {F::videoChannel, "videoChannel"},
      {F::clipboardChannel, "clipboardChannel"},
      {F::fileChannel, "fileChannel"},
      {F::controllingPeer, "controllingPeer"},
      {F::viewingPeer, "viewingPeer"},
      {F::inputReady, "inputReady"},
      {F::screenPermission, "screenPermission"},
      {F::inputPermission, "inputPermission"},
      {F::sendClipboard, "sendClipboard"},
      {F::receiveClipboard, "receiveClipboard"},
      {F::sendFiles, "sendFiles"},
      {F::receiveFiles, "receiveFiles"},
      {F::blockControl, "blockControl"},
      {F::remoteAccessKnown, "remoteAccessKnown"},
      {F::remoteScreenAllowed, "remoteScreenAllowed"},
      {F::remoteInputAllowed, "remoteInputAllowed"},
      {F::remoteClipboardAllowed, "remoteClipboardAllowed"},
      {F::proximityAway, "proximityAway"},
      {F::proximityNearby, "proximityNearby"},
      {F::remoteLidClosed, "remoteLidClosed"},
  }};
};
