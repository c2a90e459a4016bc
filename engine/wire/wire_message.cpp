#include "engine/wire/wire_message.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/wire/input_packet_text.h"
#include "engine/wire/json_text_reader.h"
#include "engine/wire/json_text_writer.h"

namespace quandrel {

namespace {

constexpr std::string_view kKindKey = "kind";
constexpr std::string_view kMessageVersionKey = "version";

// How one field type is written and read in the message's text. Records
// without a dedicated form below go through their own JSON document form.
template <typename T, typename = void>
struct TextCodec {
  static void write(JsonTextWriter& w, const T& v) { w.document(json::Codec<T>::encode(v)); }
  static T read(JsonTextReader& r) { return json::Codec<T>::decode(json::parse(r.skipValue())); }
};

template <>
struct TextCodec<bool> {
  static void write(JsonTextWriter& w, bool v) { w.boolean(v); }
  static bool read(JsonTextReader& r) { return r.readBool(); }
};

template <typename T>
struct TextCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void write(JsonTextWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.signedInteger(v);
    } else {
      w.unsignedInteger(v);
    }
  }
  static T read(JsonTextReader& r) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<T>(r.readSigned(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else {
      return static_cast<T>(r.readUnsigned(std::numeric_limits<T>::max()));
    }
  }
};

template <>
struct TextCodec<double> {
  static void write(JsonTextWriter& w, double v) { w.number(v); }
  static double read(JsonTextReader& r) { return r.readDouble(); }
};

template <>
struct TextCodec<std::string> {
  static void write(JsonTextWriter& w, const std::string& v) { w.string(v); }
  static std::string read(JsonTextReader& r) { return r.readString(); }
};

template <>
struct TextCodec<Uuid> {
  static void write(JsonTextWriter& w, const Uuid& v) { w.string(v.toString()); }
  static Uuid read(JsonTextReader& r) {
    auto id = Uuid::fromString(r.readStringView());
    if (!id) json::throwDecode("not a UUID");
    return *id;
  }
};

template <>
struct TextCodec<Bytes> {
  static void write(JsonTextWriter& w, const Bytes& v) { w.base64(v); }
  static Bytes read(JsonTextReader& r) {
    auto bytes = r.readBase64();
    if (!bytes) json::throwDecode("not Base64");
    return std::move(*bytes);
  }
};

template <json::StringEnum E>
struct TextCodec<E> {
  static void write(JsonTextWriter& w, E v) { w.string(json::enumToString(v)); }
  static E read(JsonTextReader& r) {
    const std::string_view text = r.readStringView();
    auto v = json::enumFromString<E>(text);
    if (!v) json::throwDecode(std::string("unknown value \"").append(text).append("\""));
    return *v;
  }
};

template <>
struct TextCodec<InputPacket> {
  static void write(JsonTextWriter& w, const InputPacket& v) { InputPacketText::write(w, v); }
  static InputPacket read(JsonTextReader& r) { return InputPacketText::read(r); }
};

// One optional field: its key, how to read a present value into the message,
// make the field absent, and write the field when present.
struct Field {
  std::string_view key;
  void (*read)(WireMessage& message, JsonTextReader& reader);
  void (*clear)(WireMessage& message);
  void (*write)(const WireMessage& message, std::string_view key, JsonTextWriter& writer);
};

template <auto Member>
using FieldValue = typename std::remove_cvref_t<decltype(std::declval<WireMessage&>().*Member)>::value_type;

template <auto Member>
constexpr Field field(std::string_view key) {
  return Field{
      key,
      [](WireMessage& m, JsonTextReader& r) { m.*Member = TextCodec<FieldValue<Member>>::read(r); },
      [](WireMessage& m) { (m.*Member).reset(); },
      [](const WireMessage& m, std::string_view k, JsonTextWriter& w) {
        if (const auto& value = m.*Member) {
          w.key(k);
          TextCodec<FieldValue<Member>>::write(w, *value);
        }
      },
  };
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
    field<&WireMessage::fileLeftOut>("fileLeftOut"),
    field<&WireMessage::fileCut>("fileCut"),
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
    field<&WireMessage::videoPartialFrames>("videoPartialFrames"),
    field<&WireMessage::appExcludeChildWindows>("appExcludeChildWindows"),
    field<&WireMessage::lowLatency>("lowLatency"),
    field<&WireMessage::videoFramesPerSecond>("videoFramesPerSecond"),
    field<&WireMessage::entry>("entry"),
    field<&WireMessage::inputTiming>("inputTiming"),
    field<&WireMessage::inputVersion>("inputVersion"),
    field<&WireMessage::keyboardLayoutVersion>("keyboardLayoutVersion"),
    field<&WireMessage::pointerDeltaVersion>("pointerDeltaVersion"),
    field<&WireMessage::helloAnswer>("helloAnswer"),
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
static_assert(kFields.size() == 70);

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

// Reads one present field. A nested record that refuses its content with an
// error of its own makes the message unreadable just like a malformed value.
void readField(WireMessage& message, const Field& f, JsonTextReader& reader) {
  try {
    f.read(message, reader);
  } catch (const json::DecodeError& e) {
    throw json::DecodeError(keyed(f.key, e.what()));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw json::DecodeError(keyed(f.key, e.what()));
  }
}

void writeField(const WireMessage& message, const Field& f, JsonTextWriter& writer) {
  try {
    f.write(message, f.key, writer);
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

// Room for a typical input message without growing the buffer.
constexpr std::size_t kInitialCapacity = 512;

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
  return WorkspaceInstalledVersion::make(installedVersion.optional(), *installedBuild);
}

Bytes WireMessage::encodeJson() const {
  Bytes out;
  out.reserve(kInitialCapacity);
  JsonTextWriter writer(out);
  writer.beginObject();
  writer.key(kKindKey);
  writer.string(kind);
  writer.key(kMessageVersionKey);
  writer.signedInteger(version);
  for (const Field& f : kFields) writeField(*this, f, writer);
  writer.endObject();
  return out;
}

WireMessage WireMessage::decodeJson(ByteSpan payload) {
  JsonTextReader reader(textOf(payload));
  WireMessage message;
  bool hasKind = false;
  bool hasVersion = false;
  // One pass over the members. A repeated key counts as its last occurrence,
  // and null reads as a missing key.
  reader.readObject([&](std::string_view key) {
    if (const Field* f = findField(key)) {
      if (reader.nextIsNull()) {
        f->clear(message);
      } else {
        readField(message, *f, reader);
      }
    } else if (key == kKindKey) {
      hasKind = !reader.nextIsNull();
      if (!hasKind) return;
      try {
        message.kind = reader.readString();
      } catch (const json::DecodeError& e) {
        throw json::DecodeError(keyed(kKindKey, e.what()));
      }
    } else if (key == kMessageVersionKey) {
      hasVersion = !reader.nextIsNull();
      if (!hasVersion) return;
      try {
        message.version = TextCodec<std::int64_t>::read(reader);
      } catch (const json::DecodeError& e) {
        throw json::DecodeError(keyed(kMessageVersionKey, e.what()));
      }
    } else {
      reader.skipValue();
    }
  });
  reader.finish();
  if (!hasKind) json::throwDecode("missing key \"kind\"");
  if (!hasVersion) json::throwDecode("missing key \"version\"");
  return message;
}

}  // namespace quandrel
