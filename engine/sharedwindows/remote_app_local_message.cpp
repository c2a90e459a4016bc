#include "engine/sharedwindows/remote_app_local_message.h"

#include <exception>

namespace quandrel {

namespace {

constexpr std::string_view kKindKey = "kind";
constexpr std::string_view kWindowKey = "window";
constexpr std::string_view kFrameKey = "frame";
constexpr std::string_view kInputKey = "input";
constexpr std::string_view kWindowIDKey = "windowID";
constexpr std::string_view kTextKey = "text";
constexpr std::string_view kLayoutKey = "layout";
constexpr std::string_view kSizeKey = "size";
constexpr std::string_view kSyncKeyboardLayoutKey = "syncKeyboardLayout";
constexpr std::string_view kResizeIDKey = "resizeID";
constexpr std::string_view kResizeSucceededKey = "resizeSucceeded";
constexpr std::string_view kFocusNewWindowKey = "focusNewWindow";
constexpr std::string_view kCursorAppearanceKey = "cursorAppearance";
constexpr std::string_view kDiagnosticGenerationKey = "diagnosticGeneration";
constexpr std::string_view kDiagnosticUntilKey = "diagnosticUntil";
constexpr std::string_view kGeometryKey = "geometry";

}  // namespace

json::Json RemoteAppLocalMessage::toJson() const {
  json::Writer writer;
  writer.set(kKindKey, kind)
      .set(kWindowKey, window)
      .set(kFrameKey, frame)
      .set(kInputKey, input)
      .set(kWindowIDKey, windowID)
      .set(kTextKey, text)
      .set(kLayoutKey, layout)
      .set(kSizeKey, size)
      .set(kSyncKeyboardLayoutKey, syncKeyboardLayout)
      .set(kResizeIDKey, resizeID)
      .set(kResizeSucceededKey, resizeSucceeded)
      .set(kFocusNewWindowKey, focusNewWindow)
      .set(kCursorAppearanceKey, cursorAppearance)
      .set(kDiagnosticGenerationKey, diagnosticGeneration)
      .set(kDiagnosticUntilKey, diagnosticUntil);
  json::Json object = writer.take();
  if (geometry) object[std::string(kGeometryKey)] = *geometry;
  return object;
}

RemoteAppLocalMessage RemoteAppLocalMessage::fromJson(const json::Json& j) {
  json::Reader r(j);
  RemoteAppLocalMessage message(r.required<std::string>(kKindKey));
  message.window = r.optional<RemoteApplicationWindow>(kWindowKey);
  message.frame = r.optional<RemoteViewFrame>(kFrameKey);
  message.input = r.optional<InputPacket>(kInputKey);
  message.windowID = r.optional<std::uint32_t>(kWindowIDKey);
  message.text = r.optional<std::string>(kTextKey);
  message.layout = r.optional<std::string>(kLayoutKey);
  message.size = r.optional<DisplayPacket>(kSizeKey);
  message.syncKeyboardLayout = r.optional<bool>(kSyncKeyboardLayoutKey);
  message.resizeID = r.optional<std::uint64_t>(kResizeIDKey);
  message.resizeSucceeded = r.optional<bool>(kResizeSucceededKey);
  message.focusNewWindow = r.optional<bool>(kFocusNewWindowKey);
  message.cursorAppearance = r.optional<RemoteCursorAppearance>(kCursorAppearanceKey);
  message.diagnosticGeneration = r.optional<Uuid>(kDiagnosticGenerationKey);
  message.diagnosticUntil = r.optional<double>(kDiagnosticUntilKey);
  if (const json::Json* geometry = r.find(kGeometryKey)) {
    if (!geometry->is_object()) json::throwDecode("key \"geometry\": not an object");
    message.geometry = *geometry;
  }
  return message;
}

std::optional<Bytes> RemoteAppLocalMessage::encode() const {
  try {
    return json::serializeBytes(toJson());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<RemoteAppLocalMessage> RemoteAppLocalMessage::decode(ByteSpan bytes) {
  try {
    return fromJson(json::parse(bytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quandrel
