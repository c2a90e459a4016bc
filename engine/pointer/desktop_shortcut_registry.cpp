#include "engine/pointer/desktop_shortcut_registry.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "runtime/logger.h"

namespace quandrel {

namespace {

// The system's symbolic hot-key table: {"<number>": {"enabled": 1, "value":
// {"parameters": [character, virtual key code, ModifierFlag bits]}}}.
constexpr const char* kEnabledKey = "enabled";
constexpr const char* kValueKey = "value";
constexpr const char* kParametersKey = "parameters";
constexpr std::size_t kParameterCount = 3;
constexpr std::size_t kKeyParameter = 1;
constexpr std::size_t kModifiersParameter = 2;

const Logger& logger() {
  static const Logger log("desktop-shortcuts");
  return log;
}

std::optional<std::uint64_t> unsignedOf(const json::Json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

bool isEnabled(const json::Json& entry) {
  const auto enabled = entry.find(kEnabledKey);
  if (enabled == entry.end()) return false;
  if (enabled->is_boolean()) return enabled->get<bool>();
  return unsignedOf(*enabled).value_or(0) != 0;
}

// Whether an enabled entry of `table` is the chord; entries that are not
// shaped as above match nothing.
bool tableUses(const json::Json& table, const DesktopShortcut& shortcut) {
  if (!table.is_object()) return false;
  for (const auto& [number, entry] : table.items()) {
    if (!entry.is_object() || !isEnabled(entry)) continue;
    const auto value = entry.find(kValueKey);
    if (value == entry.end() || !value->is_object()) continue;
    const auto parameters = value->find(kParametersKey);
    if (parameters == value->end() || !parameters->is_array() || parameters->size() != kParameterCount) continue;
    const auto key = unsignedOf((*parameters)[kKeyParameter]);
    const auto modifiers = unsignedOf((*parameters)[kModifiersParameter]);
    if (key == shortcut.key && modifiers.has_value() &&
        (*modifiers & DesktopShortcut::kMask) == (shortcut.flags & DesktopShortcut::kMask))
      return true;
  }
  return false;
}

}  // namespace

DesktopShortcutRegistry::DesktopShortcutRegistry(HotKeysFactory hotKeys, platform::HotKeyPreferences* systemHotKeys)
    : makeHotKeys_(std::move(hotKeys)),
      systemHotKeys_(systemHotKeys),
      owner_(std::this_thread::get_id()),
      alive_(std::make_shared<bool>(true)) {}

DesktopShortcutRegistry::~DesktopShortcutRegistry() {
  // Registrations first: no press may reach a registry being destroyed.
  bindings_.clear();
  hotKeys_.reset();
}

bool DesktopShortcutRegistry::set(const DesktopShortcut& shortcut, const Uuid& peer) {
  assertOwnerThread();
  if (!shortcut.isValid()) return false;
  if (const auto bound = bindings_.find(peer); bound != bindings_.end() && bound->second.shortcut.sameChord(shortcut))
    return true;
  for (const auto& [other, binding] : bindings_)
    if (other != peer && binding.shortcut.sameChord(shortcut)) return false;
  if (systemUses(shortcut) || !ensureHotKeys()) return false;

  if (++nextID_ == 0) nextID_ = 1;  // wrapped: 0 is never an id
  const std::uint32_t id = nextID_;
  std::weak_ptr<bool> alive = alive_;
  auto registration = hotKeys_->registerHotKey(
      shortcut.key, shortcut.flags, [this, alive, id](platform::HotKeys::Transition transition) {
        if (alive.lock()) handle(id, transition);
      });
  if (!registration) {
    logger().notice("Desktop shortcut refused: {}", {pub(registration.error().reason)});
    return false;
  }
  // The old chord is given back only now that the new one is held.
  remove(peer);
  bindings_[peer] = Binding{shortcut, std::move(*registration), id};
  publish();
  return true;
}

void DesktopShortcutRegistry::remove(const Uuid& peer) {
  assertOwnerThread();
  if (const auto bound = bindings_.find(peer); bound != bindings_.end()) {
    down_.erase(bound->second.id);
    bindings_.erase(bound);
  }
  publish();
}

void DesktopShortcutRegistry::removeAll() {
  assertOwnerThread();
  std::vector<Uuid> peers;
  for (const auto& [peer, binding] : bindings_) peers.push_back(peer);
  for (const auto& peer : peers) remove(peer);
}

std::vector<InputSourceShortcuts::Chord> DesktopShortcutRegistry::chords() const {
  std::lock_guard lock(lock_);
  return chords_;
}

std::optional<DesktopShortcut> DesktopShortcutRegistry::shortcut(const Uuid& peer) const {
  assertOwnerThread();
  const auto bound = bindings_.find(peer);
  if (bound == bindings_.end()) return std::nullopt;
  return bound->second.shortcut;
}

bool DesktopShortcutRegistry::systemUses(const DesktopShortcut& shortcut) const {
  if (systemHotKeys_ == nullptr) return false;
  const auto table = systemHotKeys_->symbolicHotKeys();
  return table.has_value() && tableUses(*table, shortcut);
}

bool DesktopShortcutRegistry::ensureHotKeys() {
  if (hotKeys_) return true;
  if (!makeHotKeys_) return false;
  auto made = makeHotKeys_();
  if (!made) {
    logger().notice("Desktop shortcuts unavailable: {}", {pub(made.error().reason)});
    return false;
  }
  hotKeys_ = std::move(*made);
  return true;
}

void DesktopShortcutRegistry::handle(std::uint32_t id, platform::HotKeys::Transition transition) {
  assertOwnerThread();
  const auto bound = std::find_if(bindings_.begin(), bindings_.end(),
                                  [id](const auto& entry) { return entry.second.id == id; });
  if (bound == bindings_.end()) return;
  if (transition == platform::HotKeys::Transition::released) {
    down_.erase(id);
    return;
  }
  const Uuid peer = bound->first;  // a copy: `onPressed` may change the bindings
  const bool firstPress = down_.insert(id).second;
  if (firstPress && onPressed) onPressed(peer);
}

void DesktopShortcutRegistry::heldElsewhere(const InputSourceShortcuts::Chord& chord, bool pressed) {
  assertOwnerThread();
  const auto bound = std::find_if(bindings_.begin(), bindings_.end(), [&](const auto& entry) {
    return entry.second.shortcut.key == chord.key && entry.second.shortcut.flags == chord.flags;
  });
  if (bound == bindings_.end()) return;
  handle(bound->second.id, pressed ? platform::HotKeys::Transition::pressed : platform::HotKeys::Transition::released);
}

void DesktopShortcutRegistry::publish() {
  std::vector<InputSourceShortcuts::Chord> chords;
  chords.reserve(bindings_.size());
  for (const auto& [peer, binding] : bindings_) chords.push_back({binding.shortcut.key, binding.shortcut.flags});
  std::lock_guard lock(lock_);
  chords_ = std::move(chords);
}

void DesktopShortcutRegistry::assertOwnerThread() const { assert(std::this_thread::get_id() == owner_); }

}  // namespace quandrel
