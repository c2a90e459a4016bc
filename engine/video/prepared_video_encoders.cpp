#include "engine/video/prepared_video_encoders.h"

#include <vector>

namespace quandrel {

std::shared_ptr<PreparedVideoEncoders> PreparedVideoEncoders::make(Scheduler& scheduler,
                                                                   std::function<bool()> screenCapturePermitted) {
  return std::shared_ptr<PreparedVideoEncoders>(
      new PreparedVideoEncoders(scheduler, std::move(screenCapturePermitted)));
}

PreparedVideoEncoders::PreparedVideoEncoders(Scheduler& scheduler, std::function<bool()> screenCapturePermitted)
    : scheduler_(scheduler), screenCapturePermitted_(std::move(screenCapturePermitted)) {}

std::function<bool()> PreparedVideoEncoders::permissionOf(platform::ScreenCapture& capture) {
  return [&capture] { return capture.preflightPermission(); };
}

bool PreparedVideoEncoders::permitted() const { return screenCapturePermitted_ && screenCapturePermitted_(); }

void PreparedVideoEncoders::setEnabled(bool enabled, bool invalidate) {
  std::vector<std::shared_ptr<H264LowLatencyEncoder>> dropped;
  {
    std::lock_guard lock(mutex_);
    const bool wasEnabled = std::exchange(enabled_, enabled);
    if (invalidate || (wasEnabled && !enabled)) {
      ++generation_;
      for (auto& [key, encoder] : encoders_) dropped.push_back(std::move(encoder));
      encoders_.clear();
      parkedTokens_.clear();
      unavailable_.clear();
    }
  }
  for (auto& encoder : dropped) encoder->invalidate();
}

std::shared_ptr<H264LowLatencyEncoder> PreparedVideoEncoders::take(const std::string& key) {
  if (!permitted()) return nullptr;
  std::lock_guard lock(mutex_);
  if (!enabled_) return nullptr;
  parkedTokens_.erase(key);
  auto found = encoders_.find(key);
  if (found == encoders_.end()) return nullptr;
  auto encoder = std::move(found->second);
  encoders_.erase(found);
  return encoder;
}

void PreparedVideoEncoders::put(std::shared_ptr<H264LowLatencyEncoder> encoder, std::uint64_t token) {
  if (!encoder) return;
  encoder->park();
  if (!permitted()) {
    encoder->invalidate();
    return;
  }
  std::shared_ptr<H264LowLatencyEncoder> replaced;
  const Uuid parkToken = Uuid::random();
  {
    std::lock_guard lock(mutex_);
    if (!enabled_ || token != generation_) {
      encoder->invalidate();  // not parked: nothing else holds it yet
      return;
    }
    const std::string& key = encoder->resourceKey();
    if (auto same = encoders_.find(key); same != encoders_.end()) {
      replaced = std::move(same->second);
      encoders_.erase(same);
    }
    if (encoders_.size() >= kMaximumParked) {
      auto smallest = encoders_.begin();  // keys in ascending string order
      smallest->second->invalidate();
      parkedTokens_.erase(smallest->first);
      encoders_.erase(smallest);
    }
    encoders_[key] = encoder;
    parkedTokens_[key] = parkToken;
  }
  if (replaced) replaced->invalidate();
  std::weak_ptr<PreparedVideoEncoders> weakSelf = weak_from_this();
  std::weak_ptr<H264LowLatencyEncoder> weakEncoder = encoder;
  scheduler_.after(kParkSeconds, [weakSelf, weakEncoder, parkToken] {
    if (auto self = weakSelf.lock()) self->expire(weakEncoder, parkToken);
  });
}

void PreparedVideoEncoders::expire(const std::weak_ptr<H264LowLatencyEncoder>& weakEncoder, const Uuid& token) {
  auto encoder = weakEncoder.lock();
  if (!encoder) return;
  {
    std::lock_guard lock(mutex_);
    const std::string& key = encoder->resourceKey();
    auto parked = encoders_.find(key);
    auto parkedToken = parkedTokens_.find(key);
    if (parked == encoders_.end() || parked->second != encoder || parkedToken == parkedTokens_.end() ||
        parkedToken->second != token) {
      return;
    }
    encoders_.erase(parked);
    parkedTokens_.erase(parkedToken);
  }
  encoder->invalidate();
}

void PreparedVideoEncoders::failed(const std::string& key) {
  const double until = scheduler_.now() + kBlockSeconds;
  std::lock_guard lock(mutex_);
  unavailable_[key] = until;
}

std::uint64_t PreparedVideoEncoders::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool PreparedVideoEncoders::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

bool PreparedVideoEncoders::isUnavailable(const std::string& key) const {
  return isUnavailable(key, scheduler_.now());
}

bool PreparedVideoEncoders::isUnavailable(const std::string& key, double now) const {
  std::lock_guard lock(mutex_);
  auto found = unavailable_.find(key);
  return found != unavailable_.end() && found->second > now;
}

std::size_t PreparedVideoEncoders::parkedCount() const {
  std::lock_guard lock(mutex_);
  return encoders_.size();
}

}  // namespace quandrel
