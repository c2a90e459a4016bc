#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/hot_keys.h"

namespace quandrel::platform {

// HotKeys over a pretend keyboard: a test marks chords as held by another
// application, presses, repeats and releases registered chords, and sees
// which chords are registered. Used bare, handlers run on the calling
// thread; through FakePlatform they are posted to the service's executor.
class FakeHotKeys final : public HotKeys {
public:
  using Chord = std::pair<std::uint16_t, std::uint64_t>;

  Created<Registration> registerHotKey(std::uint16_t key, std::uint64_t flags, Handler handler) override;

  // Knobs. A chord another application holds: registering it fails.
  void takeByOtherApplication(std::uint16_t key, std::uint64_t flags);
  // While set, every registration fails with this error.
  void failRegistrations(std::optional<PlatformError> error);

  // Plays the chord's key: pressed (again for a repeat) or released. How many
  // registrations saw it.
  int press(std::uint16_t key, std::uint64_t flags);
  int release(std::uint16_t key, std::uint64_t flags);

  // The chords registered now, and registrations asked for (failed included).
  std::vector<Chord> registered() const;
  int requestCount() const;

private:
  class FakeRegistration;
  struct Record {
    Chord chord;
    std::shared_ptr<const Handler> handler;
    bool alive = true;
  };

  int deliver(Chord chord, Transition transition);
  void end(std::size_t index);

  mutable std::mutex mutex_;
  std::set<Chord> taken_;
  std::optional<PlatformError> failure_;
  int requests_ = 0;
  std::vector<Record> records_;
  // Registrations may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeHotKeys*> anchor_ = std::make_shared<FakeHotKeys*>(this);
};

}  // namespace quandrel::platform
