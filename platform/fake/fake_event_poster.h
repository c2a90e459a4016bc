#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/event_poster.h"
#include "platform/fake/fake_cursor_control.h"

namespace quandrel::platform {

// An EventPoster that records what it is given. Pointer events (buttons,
// moves, drags) also move `cursor`, when it is given, to their location.
class FakeEventPoster final : public EventPoster {
public:
  struct Posted {
    NativeEvent event;
    EventTap tap = EventTap::hid;
    friend bool operator==(const Posted&, const Posted&) = default;
  };

  explicit FakeEventPoster(std::shared_ptr<FakeCursorControl> cursor = nullptr) : cursor_(std::move(cursor)) {}

  bool post(const NativeEvent& event, EventTap tap) override;

  // Every event taken, oldest first.
  std::vector<Posted> posted() const;
  // The events taken, without their taps.
  std::vector<NativeEvent> events() const;
  void clear();
  // Knob: while true, every post is refused (and not recorded).
  void refuse(bool refusing);

private:
  std::shared_ptr<FakeCursorControl> cursor_;
  mutable std::mutex mutex_;
  std::vector<Posted> posted_;
  bool refusing_ = false;
};

}  // namespace quandrel::platform
