#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/remote_view_frame.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "engine/wire/records/remote_application_window.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// One message between the program and a viewer process on their local pipe
// (RemoteAppPipe): the kind and the fields that kind carries; the payload
// (a frame's picture, an icon) travels beside it. Both programs compile this
// one definition and neither negotiates a version.
//
// JSON form: keys are the field names; an absent field is left out; a null
// reads as absent; a wrong type, a number that does not fit its field or a
// nested record its own decoder refuses rejects the whole record; unknown
// keys are ignored; an unknown kind decodes (receivers ignore it).
struct RemoteAppLocalMessage {
  // Program to viewer.
  static constexpr std::string_view kActivate = "activate";
  static constexpr std::string_view kConfiguration = "configuration";
  static constexpr std::string_view kIcon = "icon";
  static constexpr std::string_view kWindow = "window";
  static constexpr std::string_view kFrame = "frame";
  static constexpr std::string_view kCursor = "cursor";
  static constexpr std::string_view kResized = "resized";
  static constexpr std::string_view kFocused = "focused";
  static constexpr std::string_view kBlurred = "blurred";
  static constexpr std::string_view kClosed = "closed";
  static constexpr std::string_view kStatus = "status";
  static constexpr std::string_view kStop = "stop";
  // Viewer to program.
  static constexpr std::string_view kReady = "ready";
  static constexpr std::string_view kPresented = "presented";
  static constexpr std::string_view kDecodeFailed = "decodeFailed";
  static constexpr std::string_view kFocus = "focus";
  static constexpr std::string_view kBlur = "blur";
  static constexpr std::string_view kInput = "input";
  static constexpr std::string_view kResize = "resize";
  static constexpr std::string_view kClose = "close";
  static constexpr std::string_view kQuit = "quit";
  static constexpr std::string_view kReopen = "reopen";
  static constexpr std::string_view kSuspend = "suspend";
  static constexpr std::string_view kResume = "resume";
  static constexpr std::string_view kInactive = "inactive";
  // The `text` of a "decodeFailed" that reports a decoder failure.
  static constexpr std::string_view kCodecFailure = "codec";
  static constexpr std::string_view kPresentationFailure = "presentation";

  std::string kind;
  std::optional<RemoteApplicationWindow> window;
  std::optional<RemoteViewFrame> frame;
  std::optional<InputPacket> input;
  std::optional<std::uint32_t> windowID;
  std::optional<std::string> text;
  // No kind fills it and no receiver reads it; decoded like every key.
  std::optional<std::string> layout;
  std::optional<DisplayPacket> size;
  std::optional<bool> syncKeyboardLayout;
  std::optional<std::uint64_t> resizeID;
  std::optional<bool> resizeSucceeded;
  std::optional<bool> focusNewWindow;
  std::optional<RemoteCursorAppearance> cursorAppearance;
  std::optional<Uuid> diagnosticGeneration;
  // Uptime seconds (a clock both processes read alike).
  std::optional<double> diagnosticUntil;
  // A presented frame's geometry for the shared-window diagnostics; carried
  // as the JSON object the viewer wrote.
  std::optional<json::Json> geometry;

  RemoteAppLocalMessage() = default;
  explicit RemoteAppLocalMessage(std::string_view kind) : kind(kind) {}

  friend bool operator==(const RemoteAppLocalMessage&, const RemoteAppLocalMessage&) = default;

  // EncodeError when a number is not finite.
  json::Json toJson() const;
  // DecodeError for a rejected record.
  static RemoteAppLocalMessage fromJson(const json::Json& j);
  // The compact JSON text; none when it cannot be encoded.
  std::optional<Bytes> encode() const;
  // None when the bytes are not a record.
  static std::optional<RemoteAppLocalMessage> decode(ByteSpan bytes);
};

}  // namespace quandrel
