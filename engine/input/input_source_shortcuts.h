#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "engine/wire/records/input_packet.h"
#include "platform/hot_key_preferences.h"
#include "runtime/json.h"

namespace quandrel {

// The system's chords that switch the keyboard input source (hot keys "60"
// and "61", by default control+space and control+option+space). While
// keyboard layout sync is on, these chords act on the machine where the
// person sits; the new layout then reaches the peer.
//
// One process-wide list: refreshed on the main queue, read under its lock
// from any thread (capture threads included).
class InputSourceShortcuts {
public:
  // The modifier bits a chord compares: shift, control, option, command,
  // function. Caps lock and every other bit are ignored on both sides.
  static constexpr std::uint64_t kChordModifierMask = 0x9E0000;
  static constexpr std::uint16_t kLargestChordKey = 127;

  struct Chord {
    std::uint16_t key = 0;
    std::uint64_t flags = 0;
    friend bool operator==(const Chord&, const Chord&) = default;
  };

  // The two hot keys with their defaults, in order.
  static std::vector<Chord> defaults();

  // The one list of the process, with the defaults until the first refresh.
  static InputSourceShortcuts& shared();

  // Re-reads `preferences` and replaces the list. Main queue.
  void refresh(platform::HotKeyPreferences& preferences);
  // The current list, copied under the lock; any thread.
  std::vector<Chord> chords() const;
  // Replaces the list (tests, and `refresh`).
  void set(std::vector<Chord> chords);

  // The chords a symbolic hot-key table assigns to "60" and "61": a missing
  // table or entry, or an entry that is no object, gives the default; an
  // empty, disabled or malformed entry gives no chord.
  static std::vector<Chord> decode(const std::optional<json::Json>& table);

private:
  mutable std::mutex mutex_;
  std::vector<Chord> chords_ = defaults();
};

// The keys and modifiers a sender keeps local because they belong to a
// switching chord.
struct InputSourceShortcutRouting {
  std::set<std::uint16_t> localKeys;
  bool localModifiers = false;
};

// Decides, key event by key event, which keys stay on the local machine:
// a chord's key down (and its repeats and key up) stays local, and the
// modifier changes after it are sent and also given to the local system
// until every chord modifier is up. One thread; no lock.
class SharedAppLanguageShortcut {
public:
  using ChordSource = std::function<std::vector<InputSourceShortcuts::Chord>()>;

  // Reads the process-wide list by default.
  explicit SharedAppLanguageShortcut(ChordSource chords = nullptr);

  // True when the event must stay local and not be sent. `enabled`: layout
  // sync is on for the receiving peer (a key up always follows its key down).
  bool keepLocal(const InputPacket& packet, bool enabled);
  // For a packet about to be sent: true when the local system must see it
  // as well (a modifier change while a kept chord's modifiers are held).
  bool passModifierRelease(const InputPacket& packet);

  const InputSourceShortcutRouting& routing() const { return routing_; }

private:
  InputSourceShortcutRouting routing_;
  ChordSource chords_;
};

}  // namespace quandrel
