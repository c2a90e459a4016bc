#include "platform/fake/fake_paste_shortcut.h"

namespace quandrel::platform {

// Ends looking at the chord; may outlive the fake.
class FakePasteShortcut::FakeArming final : public PasteShortcut::Arming {
public:
  FakeArming(std::weak_ptr<FakePasteShortcut*> anchor, std::shared_ptr<Armed> armed)
      : anchor_(std::move(anchor)), armed_(std::move(armed)) {}
  ~FakeArming() override {
    armed_->gate.close();
    if (auto anchor = anchor_.lock()) {
      std::lock_guard taking((*anchor)->taking_);
      std::lock_guard lock((*anchor)->mutex_);
      if ((*anchor)->armed_ == armed_) (*anchor)->armed_.reset();
    }
  }

private:
  std::weak_ptr<FakePasteShortcut*> anchor_;
  std::shared_ptr<Armed> armed_;
};

Created<PasteShortcut::Arming> FakePasteShortcut::arm(Take take, Taken taken) {
  std::lock_guard lock(mutex_);
  ++requests_;
  if (failure_) return std::unexpected(*failure_);
  if (armed_) return std::unexpected(PlatformError::failed("the paste chord is looked at already"));
  armed_ = std::make_shared<Armed>(
      Armed{std::move(take), CallbackGate(queue_), std::make_shared<const Taken>(std::move(taken))});
  return std::make_unique<FakeArming>(anchor_, armed_);
}

std::optional<PasteShortcut::Target> FakePasteShortcut::focusedWindow() {
  std::lock_guard lock(mutex_);
  return focused_;
}

void FakePasteShortcut::setFocusedWindow(std::optional<Target> target) {
  std::lock_guard lock(mutex_);
  focused_ = std::move(target);
}

void FakePasteShortcut::failArming(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

bool FakePasteShortcut::press(const Target& target) {
  std::lock_guard taking(taking_);
  std::shared_ptr<Armed> armed;
  {
    std::lock_guard lock(mutex_);
    armed = armed_;
  }
  if (!armed || !armed->take || !armed->take(target)) return false;
  armed->gate.post([taken = armed->taken, target] {
    if (*taken) (*taken)(target);
  });
  return true;
}

bool FakePasteShortcut::isArmed() const {
  std::lock_guard lock(mutex_);
  return armed_ != nullptr;
}

int FakePasteShortcut::armRequests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace quandrel::platform
