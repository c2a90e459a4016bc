#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "engine/input/input_source_shortcuts.h"
#include "engine/wire/records/desktop_shortcut.h"
#include "platform/hot_key_preferences.h"
#include "platform/hot_keys.h"
#include "runtime/uuid.h"

namespace quandrel {

// The process's desktop shortcuts: one global chord per peer that jumps to
// that peer's desktop or back. Turns each shortcut into a system-wide hot
// key, refuses a chord that another peer, the system's own shortcuts or
// another application already uses, and reports each press once, however
// long the chord is held.
//
// Threads: everything but `chords` belongs to the thread that created the
// registry (the main thread); a call from another thread is a programming
// error and fails an assertion in debug builds. `onPressed` runs there too,
// since the hot-key service delivers on the main queue. `chords` may be read
// from any thread (the capture thread reads it for every key press).
class DesktopShortcutRegistry {
public:
  // Makes the hot-key service, delivering on the main queue; called at the
  // first registration and, while it fails, at each later one.
  using HotKeysFactory = std::function<platform::Created<platform::HotKeys>()>;

  // `systemHotKeys` (may be null: the system reserves nothing) is read at
  // each registration; it must outlive the registry.
  DesktopShortcutRegistry(HotKeysFactory hotKeys, platform::HotKeyPreferences* systemHotKeys);
  ~DesktopShortcutRegistry();
  DesktopShortcutRegistry(const DesktopShortcutRegistry&) = delete;
  DesktopShortcutRegistry& operator=(const DesktopShortcutRegistry&) = delete;

  // Registers `shortcut` for `peer`. True when the peer's shortcut is
  // registered afterwards: at once when the peer holds the same chord
  // already (its stored label stays). False, changing nothing (an earlier
  // shortcut of the peer stays active), when the shortcut is invalid, another
  // peer holds the chord, an enabled system shortcut uses it, or the system
  // refuses the hot key.
  bool set(const DesktopShortcut& shortcut, const Uuid& peer);
  // Forgets the peer's shortcut and gives its chord back; nothing when the
  // peer has none.
  void remove(const Uuid& peer);
  // Forgets every shortcut.
  void removeAll();

  // Called with the peer once per press of its chord: automatic repeats of a
  // held chord are no new press; the next press counts after the release.
  std::function<void(const Uuid& peer)> onPressed;

  // A press (or the release) of a registered chord that the hot keys could
  // not see, as the pointer capture saw it while it held the keyboard:
  // reported as the hot key's own would be. Nothing for a chord no peer has.
  void heldElsewhere(const InputSourceShortcuts::Chord& chord, bool pressed);

  // The registered chords {key, flags}, in no particular order; any thread.
  // Readers see the list before or after a change, never a mix.
  std::vector<InputSourceShortcuts::Chord> chords() const;
  // The peer's registered shortcut, if any (main thread).
  std::optional<DesktopShortcut> shortcut(const Uuid& peer) const;

private:
  struct Binding {
    DesktopShortcut shortcut;
    std::unique_ptr<platform::HotKeys::Registration> registration;
    std::uint32_t id = 0;
  };

  bool systemUses(const DesktopShortcut& shortcut) const;
  bool ensureHotKeys();
  void handle(std::uint32_t id, platform::HotKeys::Transition transition);
  void publish();
  void assertOwnerThread() const;

  HotKeysFactory makeHotKeys_;
  platform::HotKeyPreferences* systemHotKeys_;
  std::unique_ptr<platform::HotKeys> hotKeys_;
  std::map<Uuid, Binding> bindings_;
  std::uint32_t nextID_ = 0;
  std::set<std::uint32_t> down_;
  std::thread::id owner_;
  std::shared_ptr<bool> alive_;

  mutable std::mutex lock_;
  std::vector<InputSourceShortcuts::Chord> chords_;
};

}  // namespace quandrel
