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
#include "engine/wire/boxed_optional.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "engine/wire/records/keep_awake_state.h"
#include "engine/wire/records/paste_left_out.h"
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
// The strings, lists, bytes and nested records that no input-lane message
// carries are BoxedOptional (heap storage, absent = a null pointer), so an
// input message stays small to make, move, copy and destroy; they read,
// assign and compare like the std::optional fields. Scalars, UUIDs and what
// input messages carry stay inline.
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
  BoxedOptional<FileManifest> manifest;
  BoxedOptional<std::string> fileFailure;
  BoxedOptional<std::string> fileDigest;
  std::optional<std::uint64_t> fileTotalBytes;
  BoxedOptional<std::string> fileEntryDecision;
  std::optional<std::int64_t> fileVersion;
  std::optional<std::int64_t> filePasteVersion;
  BoxedOptional<std::vector<std::string>> fileNames;
  // "pasteOffer": the copied items left out of the offer, and whether the
  // person cut rather than copied them (nothing is deleted either way).
  BoxedOptional<std::vector<PasteLeftOut>> fileLeftOut;
  std::optional<bool> fileCut;
  BoxedOptional<TransferEntry> fileEntry;
  BoxedOptional<ClipboardTransferManifest> clipboardManifest;
  BoxedOptional<ClipboardSourceRevision> clipboardSourceRevision;
  std::optional<Uuid> clipboardRepresentation;
  std::optional<HandoffEdge> handoffEdge;
  BoxedOptional<DisplayPacket> display;
  BoxedOptional<std::vector<WorkspaceDisplaySummary>> attachedDisplays;
  BoxedOptional<std::string> workspaceName;
  std::optional<std::int64_t> updateVersion;
  std::optional<WorkspaceUpdateState> updateState;
  BoxedOptional<std::string> installedBuild;
  BoxedOptional<std::string> installedVersion;
  std::optional<WorkspaceAccess> workspaceAccess;
  BoxedOptional<ScreenEnvironment> screenEnvironment;
  std::optional<std::int64_t> proximityVersion;
  std::optional<bool> proximityEnabled;
  BoxedOptional<ProximityAdvertisement> proximityAdvertisement;
  BoxedOptional<RemoteViewFrame> viewFrame;
  std::optional<RemoteViewQuality> viewQuality;
  std::optional<std::int64_t> videoVersion;
  std::optional<bool> videoKeyFrameAcknowledgement;
  BoxedOptional<std::vector<RemoteViewCodec>> videoCodecs;
  std::optional<bool> videoContentRect;
  // "viewRequest", "viewAccepted": the viewer takes partial frames (frames
  // whose content rectangle names the part of the picture they change).
  std::optional<bool> videoPartialFrames;
  std::optional<bool> appExcludeChildWindows;
  std::optional<bool> lowLatency;
  std::optional<std::int64_t> videoFramesPerSecond;
  std::optional<Uuid> entry;
  std::optional<bool> inputTiming;
  std::optional<std::int64_t> inputVersion;
  std::optional<std::int64_t> keyboardLayoutVersion;
  std::optional<std::int64_t> pointerDeltaVersion;
  // A datagram lane's hello sent in answer to the peer's repeated one: never
  // answered itself.
  std::optional<bool> helloAnswer;
  std::optional<std::string> keyboardLayoutID;
  std::optional<double> inputReceiverQueueMS;  // milliseconds
  std::optional<double> inputReceiverApplyMS;  // milliseconds
  BoxedOptional<DevicePlacement> placement;
  std::optional<bool> keepAwake;
  BoxedOptional<KeepAwakeState> keepAwakeState;
  std::optional<Uuid> keepAwakeExpectedRevision;
  std::optional<bool> keepAwakeAccepted;
  std::optional<bool> keepAwakeForLid;
  std::optional<bool> hideCursorOnLeave;
  std::optional<bool> clearFocusOnLeave;
  std::optional<std::int64_t> departureVersion;
  std::optional<std::uint64_t> offset;
  BoxedOptional<Bytes> data;
  BoxedOptional<std::vector<RemoteApplication>> remoteApps;
  BoxedOptional<std::vector<RemoteApplicationWindow>> remoteWindows;
  BoxedOptional<std::string> appBundleID;
  std::optional<std::uint32_t> appWindowID;
  std::optional<std::int64_t> appVersion;
  std::optional<bool> appVisible;
  std::optional<bool> clientCursor;
  BoxedOptional<RemoteCursorAppearance> cursorAppearance;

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
