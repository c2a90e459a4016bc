#include "engine/input/input_source_shortcuts.h"

#include <string>

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

namespace {

constexpr const char* kHotKeyNumbers[] = {"60", "61"};
constexpr const char* kEnabledKey = "enabled";
constexpr const char* kValueKey = "value";
constexpr const char* kTypeKey = "type";
constexpr const char* kParametersKey = "parameters";
constexpr const char* kStandardType = "standard";

// A number's integer value; nothing for anything else (or a fraction).
std::optional<std::int64_t> integerOf(const json::Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// A number's boolean value: true for a non-zero number or JSON true.
bool isTrue(const json::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  return false;
}

std::optional<InputSourceShortcuts::Chord> chordOf(const json::Json& entry) {
  if (entry.empty()) return std::nullopt;
  auto enabled = entry.find(kEnabledKey);
  if (enabled == entry.end() || !isTrue(*enabled)) return std::nullopt;
  auto value = entry.find(kValueKey);
  if (value == entry.end() || !value->is_object()) return std::nullopt;
  auto type = value->find(kTypeKey);
  if (type == value->end() || !type->is_string() || type->get<std::string>() != kStandardType) return std::nullopt;
  auto parameters = value->find(kParametersKey);
  if (parameters == value->end() || !parameters->is_array() || parameters->size() != 3) return std::nullopt;
  for (const auto& parameter : *parameters)
    if (!parameter.is_number()) return std::nullopt;
  const auto key = integerOf((*parameters)[1]);
  const auto modifiers = integerOf((*parameters)[2]);
  if (!key || *key < 0 || *key > InputSourceShortcuts::kLargestChordKey) return std::nullopt;
  if (!modifiers || *modifiers < 0) return std::nullopt;
  return InputSourceShortcuts::Chord{static_cast<std::uint16_t>(*key),
                                     static_cast<std::uint64_t>(*modifiers) & InputSourceShortcuts::kChordModifierMask};
}

}  // namespace

std::vector<InputSourceShortcuts::Chord> InputSourceShortcuts::defaults() {
  return {{49, 0x40000}, {49, 0xC0000}};
}

InputSourceShortcuts& InputSourceShortcuts::shared() {
  static InputSourceShortcuts instance;
  return instance;
}

void InputSourceShortcuts::refresh(platform::HotKeyPreferences& preferences) {
  auto table = preferences.symbolicHotKeys();
  if (table && !table->is_object()) table.reset();
  set(decode(table));
}

std::vector<InputSourceShortcuts::Chord> InputSourceShortcuts::chords() const {
  std::lock_guard lock(mutex_);
  return chords_;
}

void InputSourceShortcuts::set(std::vector<Chord> chords) {
  std::lock_guard lock(mutex_);
  chords_ = std::move(chords);
}

std::vector<InputSourceShortcuts::Chord> InputSourceShortcuts::decode(const std::optional<json::Json>& table) {
  const auto fallback = defaults();
  std::vector<Chord> chords;
  for (std::size_t row = 0; row < std::size(kHotKeyNumbers); ++row) {
    const json::Json* entry = nullptr;
    if (table && table->is_object()) {
      if (auto found = table->find(kHotKeyNumbers[row]); found != table->end()) entry = &*found;
    }
    if (entry == nullptr || !entry->is_object()) {
      chords.push_back(fallback[row]);
    } else if (auto chord = chordOf(*entry)) {
      chords.push_back(*chord);
    }
  }
  return chords;
}

SharedAppLanguageShortcut::SharedAppLanguageShortcut(ChordSource chords) : chords_(std::move(chords)) {
  if (!chords_) chords_ = [] { return InputSourceShortcuts::shared().chords(); };
}

bool SharedAppLanguageShortcut::keepLocal(const InputPacket& packet, bool enabled) {
  if (packet.type == NativeInputCodec::kKeyDown) {
    if (routing_.localKeys.contains(packet.key)) return true;
    if (!enabled) return false;
    const std::uint64_t flags = packet.flags & InputSourceShortcuts::kChordModifierMask;
    for (const auto& chord : chords_()) {
      if (chord.key != packet.key || chord.flags != flags) continue;
      routing_.localKeys.insert(packet.key);
      routing_.localModifiers = true;
      return true;
    }
    return false;
  }
  if (packet.type == NativeInputCodec::kKeyUp) return routing_.localKeys.erase(packet.key) > 0;
  return false;
}

bool SharedAppLanguageShortcut::passModifierRelease(const InputPacket& packet) {
  if (packet.type != NativeInputCodec::kFlagsChanged) return false;
  const bool held = routing_.localModifiers;
  if ((packet.flags & InputSourceShortcuts::kChordModifierMask) == 0) routing_.localModifiers = false;
  return held;
}

}  // namespace quandrel
