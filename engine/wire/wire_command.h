#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// The closed vocabulary of the peer protocol: every kind a JSON peer message
// can name. Only the kind string travels; receivers turn it into a command
// and switch on it. The declaration order is fixed (ordinals are positions in
// it and are never sent): it is the byte order of the strings except that
// "viewPresented" precedes "viewPrepare" and the three diagnostics kinds
// precede "workspaceDeparturePreferences".
enum class WireCommand : std::uint8_t {
  appBlur, appBlurred, appCatalogue, appCatalogueResult, appCursor, appDenied, appEnd, appFocus,
  appFocusUnavailable, appFocused, appFrameACK, appRefresh, appResize, appResizeResult, appStart,
  appUnavailable, appUnwatch, appWindows, appWindowsResult, card, clipboardAccept, clipboardCancel,
  clipboardChunk, clipboardCommit, clipboardOffer, clipboardReady, close, controlDeactivate, controlDenied,
  controlEnd, controlEntryACK, controlGranted, controlHeartbeat, controlHeartbeatACK, controlInput,
  controlInputAppliedACK, controlRequest, cursorProbeRequest, done, exchange, fileAccept, fileBegin,
  fileCancel, fileCapabilities, fileChunk, fileCommit, fileEnd, fileManifestChunk, fileManifestEnd,
  fileManifestStart, fileOffer, filePreparing, fileReady, hello, keyboardLayoutStatus, pasteCancel,
  pasteChunk, pasteClear, pasteCommit, pasteComplete, pasteEnd, pasteEntry, pasteEntryReply, pasteOffer,
  pasteRequest, ping, pointerRequest, pong, viewAccepted, viewCodecFallback, viewCursor, viewDenied, viewEnd,
  viewFrameChunk, viewFrameCommit, viewFrameStart, viewKeyFrame, viewKeyFrameAccepted, viewPresented,
  viewPrepare, viewRequest, viewUseTCP, workspaceAccess, workspaceDiagnosticsState,
  workspaceDiagnosticsRequest, workspaceDiagnosticsReport, workspaceDeparturePreferences, workspaceDisplay,
  workspaceKeepAwake, workspaceKeepAwakeACK, workspacePlacement, workspacePointerRequest,
  workspaceProximityAdvertisement, workspaceProximityCheckPermission, workspaceProximityMovement,
  workspaceProximityRequest, workspaceScreenEnvironment, workspaceScreenEnvironmentRequest, workspaceUpdate,
  workspaceUpdateMetadata, workspaceUpdateMetadataRequest, workspaceUpdateStatus
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::WireCommand> {
  static constexpr std::array<std::pair<WireCommand, std::string_view>, 102> table{{
      {WireCommand::appBlur, "appBlur"},
      {WireCommand::appBlurred, "appBlurred"},
      {WireCommand::appCatalogue, "appCatalogue"},
      {WireCommand::appCatalogueResult, "appCatalogueResult"},
      {WireCommand::appCursor, "appCursor"},
      {WireCommand::appDenied, "appDenied"},
      {WireCommand::appEnd, "appEnd"},
      {WireCommand::appFocus, "appFocus"},
      {WireCommand::appFocusUnavailable, "appFocusUnavailable"},
      {WireCommand::appFocused, "appFocused"},
      {WireCommand::appFrameACK, "appFrameACK"},
      {WireCommand::appRefresh, "appRefresh"},
      {WireCommand::appResize, "appResize"},
      {WireCommand::appResizeResult, "appResizeResult"},
      {WireCommand::appStart, "appStart"},
      {WireCommand::appUnavailable, "appUnavailable"},
      {WireCommand::appUnwatch, "appUnwatch"},
      {WireCommand::appWindows, "appWindows"},
      {WireCommand::appWindowsResult, "appWindowsResult"},
      {WireCommand::card, "card"},
      {WireCommand::clipboardAccept, "clipboardAccept"},
      {WireCommand::clipboardCancel, "clipboardCancel"},
      {WireCommand::clipboardChunk, "clipboardChunk"},
      {WireCommand::clipboardCommit, "clipboardCommit"},
      {WireCommand::clipboardOffer, "clipboardOffer"},
      {WireCommand::clipboardReady, "clipboardReady"},
      {WireCommand::close, "close"},
      {WireCommand::controlDeactivate, "controlDeactivate"},
      {WireCommand::controlDenied, "controlDenied"},
      {WireCommand::controlEnd, "controlEnd"},
      {WireCommand::controlEntryACK, "controlEntryACK"},
      {WireCommand::controlGranted, "controlGranted"},
      {WireCommand::controlHeartbeat, "controlHeartbeat"},
      {WireCommand::controlHeartbeatACK, "controlHeartbeatACK"},
      {WireCommand::controlInput, "controlInput"},
      {WireCommand::controlInputAppliedACK, "controlInputAppliedACK"},
      {WireCommand::controlRequest, "controlRequest"},
      {WireCommand::cursorProbeRequest, "cursorProbeRequest"},
      {WireCommand::done, "done"},
      {WireCommand::exchange, "exchange"},
      {WireCommand::fileAccept, "fileAccept"},
      {WireCommand::fileBegin, "fileBegin"},
      {WireCommand::fileCancel, "fileCancel"},
      {WireCommand::fileCapabilities, "fileCapabilities"},
      {WireCommand::fileChunk, "fileChunk"},
      {WireCommand::fileCommit, "fileCommit"},
      {WireCommand::fileEnd, "fileEnd"},
      {WireCommand::fileManifestChunk, "fileManifestChunk"},
      {WireCommand::fileManifestEnd, "fileManifestEnd"},
      {WireCommand::fileManifestStart, "fileManifestStart"},
      {WireCommand::fileOffer, "fileOffer"},
      {WireCommand::filePreparing, "filePreparing"},
      {WireCommand::fileReady, "fileReady"},
      {WireCommand::hello, "hello"},
      {WireCommand::keyboardLayoutStatus, "keyboardLayoutStatus"},
      {WireCommand::pasteCancel, "pasteCancel"},
      {WireCommand::pasteChunk, "pasteChunk"},
      {WireCommand::pasteClear, "pasteClear"},
      {WireCommand::pasteCommit, "pasteCommit"},
      {WireCommand::pasteComplete, "pasteComplete"},
      {WireCommand::pasteEnd, "pasteEnd"},
      {WireCommand::pasteEntry, "pasteEntry"},
      {WireCommand::pasteEntryReply, "pasteEntryReply"},
      {WireCommand::pasteOffer, "pasteOffer"},
      {WireCommand::pasteRequest, "pasteRequest"},
      {WireCommand::ping, "ping"},
      {WireCommand::pointerRequest, "pointerRequest"},
      {WireCommand::pong, "pong"},
      {WireCommand::viewAccepted, "viewAccepted"},
      {WireCommand::viewCodecFallback, "viewCodecFallback"},
      {WireCommand::viewCursor, "viewCursor"},
      {WireCommand::viewDenied, "viewDenied"},
      {WireCommand::viewEnd, "viewEnd"},
      {WireCommand::viewFrameChunk, "viewFrameChunk"},
      {WireCommand::viewFrameCommit, "viewFrameCommit"},
      {WireCommand::viewFrameStart, "viewFrameStart"},
      {WireCommand::viewKeyFrame, "viewKeyFrame"},
      {WireCommand::viewKeyFrameAccepted, "viewKeyFrameAccepted"},
      {WireCommand::viewPresented, "viewPresented"},
      {WireCommand::viewPrepare, "viewPrepare"},
      {WireCommand::viewRequest, "viewRequest"},
      {WireCommand::viewUseTCP, "viewUseTCP"},
      {WireCommand::workspaceAccess, "workspaceAccess"},
      {WireCommand::workspaceDiagnosticsState, "workspaceDiagnosticsState"},
      {WireCommand::workspaceDiagnosticsRequest, "workspaceDiagnosticsRequest"},
      {WireCommand::workspaceDiagnosticsReport, "workspaceDiagnosticsReport"},
      {WireCommand::workspaceDeparturePreferences, "workspaceDeparturePreferences"},
      {WireCommand::workspaceDisplay, "workspaceDisplay"},
      {WireCommand::workspaceKeepAwake, "workspaceKeepAwake"},
      {WireCommand::workspaceKeepAwakeACK, "workspaceKeepAwakeACK"},
      {WireCommand::workspacePlacement, "workspacePlacement"},
      {WireCommand::workspacePointerRequest, "workspacePointerRequest"},
      {WireCommand::workspaceProximityAdvertisement, "workspaceProximityAdvertisement"},
      {WireCommand::workspaceProximityCheckPermission, "workspaceProximityCheckPermission"},
      {WireCommand::workspaceProximityMovement, "workspaceProximityMovement"},
      {WireCommand::workspaceProximityRequest, "workspaceProximityRequest"},
      {WireCommand::workspaceScreenEnvironment, "workspaceScreenEnvironment"},
      {WireCommand::workspaceScreenEnvironmentRequest, "workspaceScreenEnvironmentRequest"},
      {WireCommand::workspaceUpdate, "workspaceUpdate"},
      {WireCommand::workspaceUpdateMetadata, "workspaceUpdateMetadata"},
      {WireCommand::workspaceUpdateMetadataRequest, "workspaceUpdateMetadataRequest"},
      {WireCommand::workspaceUpdateStatus, "workspaceUpdateStatus"},
  }};
};

namespace quandrel {

inline constexpr std::size_t kWireCommandCount = json::EnumStrings<WireCommand>::table.size();

// Every command in declaration order.
inline constexpr std::array<WireCommand, kWireCommandCount> kAllWireCommands = json::allCases<WireCommand>();

// The position of a command in the declaration order (0 ... 101).
constexpr std::size_t ordinal(WireCommand command) { return static_cast<std::size_t>(command); }

// The kind string of a command.
constexpr std::string_view rawValue(WireCommand command) {
  return json::EnumStrings<WireCommand>::table[ordinal(command)].second;
}

// The command whose kind string equals `text` exactly (same bytes, same
// case, whole string); nothing for any other text.
std::optional<WireCommand> wireCommandFromRawValue(std::string_view text);

}  // namespace quandrel
