#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clipboard_source_revision.h"
#include "core/clipboard_transfer_manifest.h"
#include "core/file_manifest.h"
#include "core/handoff_edge.h"
#include "core/remote_view_codec.h"
#include "core/remote_view_frame.h"
#include "core/remote_view_quality.h"
#include "core/transfer_entry.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "engine/wire/records/keep_awake_state.h"
#include "engine/wire/records/proximity_advertisement.h"
#include "engine/wire/records/remote_application.h"
#include "engine/wire/records/remote_application_window.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/records/screen_environment.h"
#include "engine/wire/wire_command.h"
#include "engine/wire/workspace_access.h"
#include "engine/wire/workspace_display_summary.h"
#include "engine/wire/workspace_installed_version.h"
#include "engine/wire/workspace_update_state.h"
#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The one record that travels as JSON between paired machines: a kind
// string, a format version and optional fields of which each kind uses a
// few. A plain value; copies are independent.
//
// Every optional field is absent unless set, and absent is distinct from an
// empty string, an empty list, zero or false. Member names are the JSON keys.
//
// JSON form: one compact object; "kind" and "version" always written, every
// other field only when present; "/" in strings written as "\/". Reading
// requires "kind" (string) and "version" (integer), reads a missing key and
// null alike as absent, ignores unknown keys and fails as a whole when any
// present key does not read as its field's type (integers are checked for
// width, sign and fraction; nested records read through their own forms).
// Reading checks neither the version nor which fields the kind carries:
// receivers validate the fields they use.
struct WireMessage {
  static constexpr std::int64_t kVersion = 1;

  std::string kind;
  std::int64_t version = kVersion;

  std::optional<Uuid> epoch;  // the sending connection's epoch, stamped by the lane
  std::optional<std::uint64_t> sequence;
  std::optional<InputPacket> input;
  std::optional<Uuid> lease;
  std::optional<Uuid> transfer;
  std::optional<FileManifest> manifest;
  std::optional<std::string> fileFailure;
  std::optional<std::string> fileDigest;
  std::optional<std::uint64_t> fileTotalBytes;
  std::optional<std::string> fileEntryDecision;
  std::optional<std::int64_t> fileVersion;
  std::optional<std::int64_t> filePasteVersion;
  std::optional<std::vector<std::string>> fileNames;
  std::optional<TransferEntry> fileEntry;
  std::optional<ClipboardTransferManifest> clipboardManifest;
  std::optional<ClipboardSourceRevision> clipboardSourceRevision;
  std::optional<Uuid> clipboardRepresentation;
  std::optional<HandoffEdge> handoffEdge;
  std::optional<DisplayPacket> display;
  std::optional<std::vector<WorkspaceDisplaySummary>> attachedDisplays;
  std::optional<std::string> workspaceName;
  std::optional<std::int64_t> updateVersion;
  std::optional<WorkspaceUpdateState> updateState;
  std::optional<std::string> installedBuild;
  std::optional<std::string> installedVersion;
  std::optional<WorkspaceAccess> workspaceAccess;
  std::optional<ScreenEnvironment> screenEnvironment;
  std::optional<std::int64_t> proximityVersion;
  std::optional<bool> proximityEnabled;
  std::optional<ProximityAdvertisement> proximityAdvertisement;
  std::optional<RemoteViewFrame> viewFrame;
  std::optional<RemoteViewQuality> viewQuality;
  std::optional<std::int64_t> videoVersion;
  std::optional<bool> videoKeyFrameAcknowledgement;
  std::optional<std::vector<RemoteViewCodec>> videoCodecs;
  std::optional<bool> videoContentRect;
  std::optional<bool> appExcludeChildWindows;
  std::optional<bool> lowLatency;
  std::optional<std::int64_t> videoFramesPerSecond;
  std::optional<Uuid> entry;
  std::optional<bool> inputTiming;
  std::optional<std::int64_t> inputVersion;
  std::optional<std::int64_t> keyboardLayoutVersion;
  std::optional<std::int64_t> pointerDeltaVersion;
  std::optional<std::string> keyboardLayoutID;
  std::optional<double> inputReceiverQueueMS;  // milliseconds
  std::optional<double> inputReceiverApplyMS;  // milliseconds
  std::optional<DevicePlacement> placement;
  std::optional<bool> keepAwake;
  std::optional<KeepAwakeState> keepAwakeState;
  std::optional<Uuid> keepAwakeExpectedRevision;
  std::optional<bool> keepAwakeAccepted;
  std::optional<bool> keepAwakeForLid;
  std::optional<bool> hideCursorOnLeave;
  std::optional<bool> clearFocusOnLeave;
  std::optional<std::int64_t> departureVersion;
  std::optional<std::uint64_t> offset;
  std::optional<Bytes> data;
  std::optional<std::vector<RemoteApplication>> remoteApps;
  std::optional<std::vector<RemoteApplicationWindow>> remoteWindows;
  std::optional<std::string> appBundleID;
  std::optional<std::uint32_t> appWindowID;
  std::optional<std::int64_t> appVersion;
  std::optional<bool> appVisible;
  std::optional<bool> clientCursor;
  std::optional<RemoteCursorAppearance> cursorAppearance;

  // Version 1, the given fields, every other field absent.
  explicit WireMessage(std::string kind, std::optional<Uuid> epoch = std::nullopt,
                       std::optional<std::uint64_t> sequence = std::nullopt,
                       std::optional<InputPacket> input = std::nullopt, std::optional<Uuid> lease = std::nullopt);
  // The same with the command's kind string.
  explicit WireMessage(WireCommand command, std::optional<Uuid> epoch = std::nullopt,
                       std::optional<std::uint64_t> sequence = std::nullopt,
                       std::optional<InputPacket> input = std::nullopt, std::optional<Uuid> lease = std::nullopt);

  // The command named by `kind`; nothing for a kind outside the vocabulary.
  std::optional<WireCommand> command() const { return wireCommandFromRawValue(kind); }

  // The sender's installed version: present only for "hello",
  // "workspaceDisplay", "workspaceUpdateMetadata" and "workspaceUpdateStatus"
  // carrying a valid `installedBuild` (and a valid or absent `installedVersion`).
  std::optional<WorkspaceInstalledVersion> workspaceInstalledVersion() const;

  // The UTF-8 JSON form. Throws json::EncodeError when a double is not
  // finite, a text is not UTF-8 or a nested record cannot be written;
  // nothing is produced then.
  Bytes encodeJson() const;
  // Reads the JSON form. Throws json::DecodeError for anything that is not
  // one object of this form; no partly read message escapes.
  static WireMessage decodeJson(ByteSpan payload);

  friend bool operator==(const WireMessage&, const WireMessage&) = default;

private:
  WireMessage() = default;
};

}  // namespace quandrel
