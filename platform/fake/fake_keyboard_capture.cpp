#include "platform/fake/fake_keyboard_capture.h"

#include <algorithm>
#include <utility>

namespace quandrel::platform {

class FakeKeyboardCapture::FakeGrab final : public KeyboardCapture::Grab {
public:
  FakeGrab(std::weak_ptr<FakeKeyboardCapture*> owner, std::size_t index) : owner_(std::move(owner)), index_(index) {}
  ~FakeGrab() override {
    if (auto owner = owner_.lock()) (*owner)->end(index_);
  }

private:
  std::weak_ptr<FakeKeyboardCapture*> owner_;
  std::size_t index_;
};

bool FakeKeyboardCapture::secureInputActive() {
  std::lock_guard lock(mutex_);
  return secureInput_;
}

std::optional<KeyboardCapture::KeyState> FakeKeyboardCapture::keyState() {
  std::lock_guard lock(mutex_);
  return keyState_;
}

Created<KeyboardCapture::Grab> FakeKeyboardCapture::grab(Handlers handlers) {
  std::size_t index = 0;
  GrabOutcome outcome{};
  bool deferred = false;
  {
    std::lock_guard lock(mutex_);
    ++requests_;
    if (failure_) return std::unexpected(*failure_);
    grabs_.push_back({std::move(handlers)});
    index = grabs_.size() - 1;
    outcome = secureInput_ ? GrabOutcome::secureInput : outcome_;
    deferred = deferring_;
  }
  auto handle = std::make_unique<FakeGrab>(anchor_, index);
  if (!deferred) start(index, outcome);
  return handle;
}

void FakeKeyboardCapture::start(std::size_t index, GrabOutcome outcome) {
  std::function<void(GrabOutcome)> started;
  {
    std::lock_guard lock(mutex_);
    auto& record = grabs_.at(index);
    if (!record.alive || record.started) return;
    record.started = true;
    record.held = outcome == GrabOutcome::grabbed;
    started = record.handlers.started;
  }
  if (started) started(outcome);
}

void FakeKeyboardCapture::finishStarts() {
  std::size_t count = 0;
  GrabOutcome outcome{};
  {
    std::lock_guard lock(mutex_);
    count = grabs_.size();
    outcome = secureInput_ ? GrabOutcome::secureInput : outcome_;
  }
  for (std::size_t index = 0; index < count; ++index) start(index, outcome);
}

void FakeKeyboardCapture::end(std::size_t index) {
  std::lock_guard lock(mutex_);
  grabs_.at(index).alive = false;
  grabs_.at(index).held = false;
}

int FakeKeyboardCapture::type(const NativeEvent& event) {
  std::vector<std::function<void(const NativeEvent&)>> receivers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& record : grabs_)
      if (record.held && record.handlers.key) receivers.push_back(record.handlers.key);
  }
  for (const auto& receiver : receivers) receiver(event);
  return static_cast<int>(receivers.size());
}

void FakeKeyboardCapture::loseGrabs() {
  std::vector<std::function<void()>> losers;
  {
    std::lock_guard lock(mutex_);
    for (auto& record : grabs_) {
      if (!record.held) continue;
      record.held = false;
      if (record.handlers.lost) losers.push_back(record.handlers.lost);
    }
  }
  for (const auto& lost : losers) lost();
}

void FakeKeyboardCapture::setSecureInput(bool active) {
  std::lock_guard lock(mutex_);
  secureInput_ = active;
}

void FakeKeyboardCapture::setKeyState(std::optional<KeyState> state) {
  std::lock_guard lock(mutex_);
  keyState_ = std::move(state);
}

void FakeKeyboardCapture::setGrabOutcome(GrabOutcome outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = outcome;
}

void FakeKeyboardCapture::deferStarts(bool deferring) {
  std::lock_guard lock(mutex_);
  deferring_ = deferring;
}

void FakeKeyboardCapture::failGrabs(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

int FakeKeyboardCapture::grabCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeKeyboardCapture::heldCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(grabs_.begin(), grabs_.end(), [](const Record& r) { return r.held; }));
}

}  // namespace quandrel::platform
