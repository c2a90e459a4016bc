#include "platform/fake/fake_hot_keys.h"

namespace quandrel::platform {

class FakeHotKeys::FakeRegistration final : public Registration {
public:
  FakeRegistration(std::weak_ptr<FakeHotKeys*> owner, std::size_t index) : owner_(std::move(owner)), index_(index) {}
  ~FakeRegistration() override {
    if (auto owner = owner_.lock()) (*owner)->end(index_);
  }

private:
  std::weak_ptr<FakeHotKeys*> owner_;
  std::size_t index_;
};

Created<HotKeys::Registration> FakeHotKeys::registerHotKey(std::uint16_t key, std::uint64_t flags, Handler handler) {
  std::lock_guard lock(mutex_);
  ++requests_;
  if (failure_) return std::unexpected(*failure_);
  const Chord chord{key, flags};
  if (taken_.contains(chord)) return std::unexpected(PlatformError::failed("chord held by another application"));
  for (const auto& record : records_)
    if (record.alive && record.chord == chord)
      return std::unexpected(PlatformError::failed("chord held by another application"));
  records_.push_back({chord, std::make_shared<const Handler>(std::move(handler))});
  return std::make_unique<FakeRegistration>(anchor_, records_.size() - 1);
}

void FakeHotKeys::takeByOtherApplication(std::uint16_t key, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  taken_.insert({key, flags});
}

void FakeHotKeys::failRegistrations(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

int FakeHotKeys::press(std::uint16_t key, std::uint64_t flags) { return deliver({key, flags}, Transition::pressed); }

int FakeHotKeys::release(std::uint16_t key, std::uint64_t flags) { return deliver({key, flags}, Transition::released); }

int FakeHotKeys::deliver(Chord chord, Transition transition) {
  std::vector<std::shared_ptr<const Handler>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
      if (record.alive && record.chord == chord) handlers.push_back(record.handler);
  }
  for (const auto& handler : handlers)
    if (*handler) (*handler)(transition);
  return static_cast<int>(handlers.size());
}

void FakeHotKeys::end(std::size_t index) {
  std::lock_guard lock(mutex_);
  records_[index].alive = false;
}

std::vector<FakeHotKeys::Chord> FakeHotKeys::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<Chord> chords;
  for (const auto& record : records_)
    if (record.alive) chords.push_back(record.chord);
  return chords;
}

int FakeHotKeys::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace quandrel::platform
