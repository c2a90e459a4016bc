#include "engine/wire/wire_message.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quandrel {

namespace {

constexpr std::string_view kKindKey = "kind";
constexpr std::string_view kVersionKey = "version";

// One optional field: its JSON key, and how to read a present value into the
// message and write the field when present.
struct Field {
  std::string_view key;
  void (*read)(WireMessage& message, const json::Json& value);
  void (*write)(const WireMessage& message, std::string_view key, json::Json& object);
};

template <auto Member>
using FieldValue = typename std::remove_cvref_t<decltype(std::declval<WireMessage&>().*Member)>::value_type;

template <auto Member>
void readField(WireMessage& message, const json::Json& value) {
  message.*Member = json::Codec<FieldValue<Member>>::decode(value);
}

template <auto Member>
void writeField(const WireMessage& message, std::string_view key, json::Json& object) {
  if (const auto& value = message.*Member)
    object.emplace(std::string(key), json::Codec<FieldValue<Member>>::encode(*value));
}

template <auto Member>
constexpr Field field(std::string_view key) {
  return Field{key, &readField<Member>, &writeField<Member>};
}

// The optional fields in declaration order: the keys appear here once.
constexpr std::array kFields{
    field<&WireMessage::epoch>("epoch"),
    field<&WireMessage::sequence>("sequence"),
    field<&WireMessage::input>("input"),
    field<&WireMessage::lease>("lease"),
    field<&WireMessage::transfer>("transfer"),
    field<&WireMessage::manifest>("manifest"),
    field<&WireMessage::fileFailure>("fileFailure"),
    field<&WireMessage::fileDigest>("fileDigest"),
    field<&WireMessage::fileTotalBytes>("fileTotalBytes"),
    field<&WireMessage::fileEntryDecision>("fileEntryDecision"),
    field<&WireMessage::fileVersion>("fileVersion"),
    field<&WireMessage::filePasteVersion>("filePasteVersion"),
    field<&WireMessage::fileNames>("fileNames"),
    field<&WireMessage::fileEntry>("fileEntry"),
    field<&WireMessage::clipboardManifest>("clipboardManifest"),
    field<&WireMessage::clipboardSourceRevision>("clipboardSourceRevision"),
    field<&WireMessage::clipboardRepresentation>("clipboardRepresentation"),
    field<&WireMessage::handoffEdge>("handoffEdge"),
    field<&WireMessage::display>("display"),
    field<&WireMessage::attachedDisplays>("attachedDisplays"),
    field<&WireMessage::workspaceName>("workspaceName"),
    field<&WireMessage::updateVersion>("updateVersion"),
    field<&WireMessage::updateState>("updateState"),
    field<&WireMessage::installedBuild>("installedBuild"),
    field<&WireMessage::installedVersion>("installedVersion"),
    field<&WireMessage::workspaceAccess>("workspaceAccess"),
    field<&WireMessage::screenEnvironment>("screenEnvironment"),
    field<&WireMessage::proximityVersion>("proximityVersion"),
    field<&WireMessage::proximityEnabled>("proximityEnabled"),
    field<&WireMessage::proximityAdvertisement>("proximityAdvertisement"),
    field<&WireMessage::viewFrame>("viewFrame"),
    field<&WireMessage::viewQuality>("viewQuality"),
    field<&WireMessage::videoVersion>("videoVersion"),
    field<&WireMessage::videoKeyFrameAcknowledgement>("videoKeyFrameAcknowledgement"),
    field<&WireMessage::videoCodecs>("videoCodecs"),
    field<&WireMessage::videoContentRect>("videoContentRect"),
    field<&WireMessage::appExcludeChildWindows>("appExcludeChildWindows"),
    field<&WireMessage::lowLatency>("lowLatency"),
    field<&WireMessage::videoFramesPerSecond>("videoFramesPerSecond"),
    field<&WireMessage::entry>("entry"),
    field<&WireMessage::inputTiming>("inputTiming"),
    field<&WireMessage::inputVersion>("inputVersion"),
    field<&WireMessage::keyboardLayoutVersion>("keyboardLayoutVersion"),
    field<&WireMessage::pointerDeltaVersion>("pointerDeltaVersion"),
    field<&WireMessage::keyboardLayoutID>("keyboardLayoutID"),
    field<&WireMessage::inputReceiverQueueMS>("inputReceiverQueueMS"),
    field<&WireMessage::inputReceiverApplyMS>("inputReceiverApplyMS"),
    field<&WireMessage::placement>("placement"),
    field<&WireMessage::keepAwake>("keepAwake"),
    field<&WireMessage::keepAwakeState>("keepAwakeState"),
    field<&WireMessage::keepAwakeExpectedRevision>("keepAwakeExpectedRevision"),
    field<&WireMessage::keepAwakeAccepted>("keepAwakeAccepted"),
    field<&WireMessage::keepAwakeForLid>("keepAwakeForLid"),
    field<&WireMessage::hideCursorOnLeave>("hideCursorOnLeave"),
    field<&WireMessage::clearFocusOnLeave>("clearFocusOnLeave"),
    field<&WireMessage::departureVersion>("departureVersion"),
    field<&WireMessage::offset>("offset"),
    field<&WireMessage::data>("data"),
    field<&WireMessage::remoteApps>("remoteApps"),
    field<&WireMessage::remoteWindows>("remoteWindows"),
    field<&WireMessage::appBundleID>("appBundleID"),
    field<&WireMessage::appWindowID>("appWindowID"),
    field<&WireMessage::appVersion>("appVersion"),
    field<&WireMessage::appVisible>("appVisible"),
    field<&WireMessage::clientCursor>("clientCursor"),
    field<&WireMessage::cursorAppearance>("cursorAppearance"),
};
static_assert(kFields.size() == 66);

// Field indices sorted by key, so a received key is found by binary search.
constexpr auto sortedFieldIndices() {
  std::array<std::uint8_t, kFields.size()> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
  std::sort(order.begin(), order.end(), [](std::uint8_t a, std::uint8_t b) { return kFields[a].key < kFields[b].key; });
  return order;
}
constexpr auto kSortedFields = sortedFieldIndices();

const Field* findField(std::string_view key) {
  auto it = std::lower_bound(kSortedFields.begin(), kSortedFields.end(), key,
                             [](std::uint8_t index, std::string_view k) { return kFields[index].key < k; });
  if (it == kSortedFields.end() || kFields[*it].key != key) return nullptr;
  return &kFields[*it];
}

std::string keyed(std::string_view key, const char* what) {
  return std::string("key \"").append(key).append("\": ").append(what);
}

// Reads one field. A nested record that refuses its content (with its own
// error) makes the message unreadable just like a malformed value.
void readKey(WireMessage& message, const Field& f, const json::Json& value) {
  try {
    f.read(message, value);
  } catch (const json::DecodeError& e) {
    throw json::DecodeError(keyed(f.key, e.what()));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw json::DecodeError(keyed(f.key, e.what()));
  }
}

void writeKey(const WireMessage& message, const Field& f, json::Json& object) {
  try {
    f.write(message, f.key, object);
  } catch (const json::EncodeError& e) {
    throw json::EncodeError(keyed(f.key, e.what()));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw json::EncodeError(keyed(f.key, e.what()));
  }
}

constexpr std::array<std::string_view, 4> kInstalledVersionKinds{
    rawValue(WireCommand::hello), rawValue(WireCommand::workspaceDisplay),
    rawValue(WireCommand::workspaceUpdateMetadata), rawValue(WireCommand::workspaceUpdateStatus)};

}  // namespace

WireMessage::WireMessage(std::string kind, std::optional<Uuid> epoch, std::optional<std::uint64_t> sequence,
                         std::optional<InputPacket> input, std::optional<Uuid> lease)
    : kind(std::move(kind)), epoch(epoch), sequence(sequence), input(std::move(input)), lease(lease) {}

WireMessage::WireMessage(WireCommand command, std::optional<Uuid> epoch, std::optional<std::uint64_t> sequence,
                         std::optional<InputPacket> input, std::optional<Uuid> lease)
    : WireMessage(std::string(rawValue(command)), epoch, sequence, std::move(input), lease) {}

std::optional<WorkspaceInstalledVersion> WireMessage::workspaceInstalledVersion() const {
  if (!installedBuild) return std::nullopt;
  if (std::find(kInstalledVersionKinds.begin(), kInstalledVersionKinds.end(), kind) == kInstalledVersionKinds.end())
    return std::nullopt;
  return WorkspaceInstalledVersion::make(installedVersion, *installedBuild);
}

json::Json WireMessage::toJson() const {
  json::Json object = json::Json::object();
  object.emplace(std::string(kKindKey), kind);
  object.emplace(std::string(kVersionKey), version);
  for (const Field& f : kFields) writeKey(*this, f, object);
  return object;
}

WireMessage WireMessage::fromJson(const json::Json& j) {
  if (!j.is_object()) json::throwDecode("expected an object");
  WireMessage message;
  bool hasKind = false;
  bool hasVersion = false;
  // One pass over the received members; nulls leave their field absent.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const json::Json& value = it.value();
    if (value.is_null()) continue;
    const std::string& key = it.key();
    if (const Field* f = findField(key)) {
      readKey(message, *f, value);
    } else if (key == kKindKey) {
      if (!value.is_string()) json::throwDecode("key \"kind\": expected a string");
      message.kind = value.get_ref<const std::string&>();
      hasKind = true;
    } else if (key == kVersionKey) {
      try {
        message.version = json::Codec<std::int64_t>::decode(value);
      } catch (const json::DecodeError& e) {
        throw json::DecodeError(keyed(kVersionKey, e.what()));
      }
      hasVersion = true;
    }
  }
  if (!hasKind) json::throwDecode("missing key \"kind\"");
  if (!hasVersion) json::throwDecode("missing key \"version\"");
  return message;
}

Bytes WireMessage::encodeJson() const { return json::serializeBytes(toJson()); }

WireMessage WireMessage::decodeJson(ByteSpan payload) { return fromJson(json::parse(payload)); }

}  // namespace quandrel
