#include "platform/fake/fake_event_poster.h"

namespace quandrel::platform {

bool FakeEventPoster::post(const NativeEvent& event, EventTap tap) {
  {
    std::lock_guard lock(mutex_);
    if (refusing_) return false;
    posted_.push_back({event, tap});
  }
  if (cursor_ && NativeEvent::isPointerType(event.type)) cursor_->moveTo(event.location);
  return true;
}

std::vector<FakeEventPoster::Posted> FakeEventPoster::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::vector<NativeEvent> FakeEventPoster::events() const {
  std::lock_guard lock(mutex_);
  std::vector<NativeEvent> events;
  for (const auto& posted : posted_) events.push_back(posted.event);
  return events;
}

void FakeEventPoster::clear() {
  std::lock_guard lock(mutex_);
  posted_.clear();
}

void FakeEventPoster::refuse(bool refusing) {
  std::lock_guard lock(mutex_);
  refusing_ = refusing;
}

}  // namespace quandrel::platform
