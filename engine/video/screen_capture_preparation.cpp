#include "engine/video/screen_capture_preparation.h"

#include <algorithm>

#include "engine/video/screen_frame_content.h"

namespace quandrel {

void ScreenCapturePreparation::prepare(std::optional<bool> enabled) {
  const bool permission = capture_.preflightPermission();
  std::optional<Uuid> token;
  std::optional<RemoteCaptureProfile> profile;
  {
    std::lock_guard lock(mutex_);
    const bool on = enabled.value_or(state_.enabled);
    encoders_.setEnabled(permission && on, false);
    token = state_.request(on, permission);
    profile = profiles_.selected;
    if (!(permission && on)) display_.reset();
  }
  if (!token) return;
  const std::uint64_t generation = encoders_.generation();
  capture_.shareableContent([weak = weak_from_this(), token = *token, profile, generation](
                                std::expected<platform::ShareableContent, platform::PlatformError> answer) {
    if (auto self = weak.lock()) self->enumerated(token, profile, generation, answer);
  });
}

void ScreenCapturePreparation::enumerated(
    const Uuid& token, std::optional<RemoteCaptureProfile> profile, std::uint64_t generation,
    const std::expected<platform::ShareableContent, platform::PlatformError>& answer) {
  bool current;
  {
    std::lock_guard lock(mutex_);
    current = state_.isCurrent(token);
  }
  if (!current || !capture_.preflightPermission() || !answer || answer->displays.empty()) return failed(token);
  const auto& displays = answer->displays;
  auto main = std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.id == answer->mainDisplay; });
  const platform::CaptureDisplay display = main != displays.end() ? *main : displays.front();
  {
    std::lock_guard lock(mutex_);
    if (state_.isCurrent(token)) display_ = display;
  }
  std::shared_ptr<CaptureEncoder> encoder;
  if (profile) {
    const auto native = NativeCaptureDimensions::pixels(display);
    const auto size = profile->dimensions(native.width, native.height);
    encoder = encoders_.create(RemoteViewCodec::hevc, size.width, size.height, profile->framesPerSecond,
                               profile->bitrate, [](Bytes, bool) {}, [] {});
  }
  bool keep;
  {
    std::lock_guard lock(mutex_);
    keep = state_.isCurrent(token) && profiles_.selected == profile;
  }
  if (encoder && keep) {
    encoders_.put(std::move(encoder), generation);
  } else if (encoder) {
    encoder->invalidate();
  }
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    if (profiles_.selected != profile) {
      // The selection changed while this ran: prepare for the new one now.
      again = state_.isCurrent(token);
      state_.complete(token, false);
    } else {
      state_.complete(token, true);
    }
  }
  if (again) prepare(std::nullopt);
}

void ScreenCapturePreparation::failed(const Uuid& token) {
  std::lock_guard lock(mutex_);
  state_.complete(token, false);
}

void ScreenCapturePreparation::requestProfile(std::optional<RemoteCaptureProfile> profile, const Uuid& peer) {
  bool withdrawn;
  {
    std::lock_guard lock(mutex_);
    if (!profiles_.update(profile, peer)) return;
    withdrawn = !profiles_.selected;
    state_.systemChanged();
  }
  if (withdrawn) encoders_.setEnabled(encoders_.isEnabled(), true);
  prepare(std::nullopt);
}

std::optional<platform::CaptureDisplay> ScreenCapturePreparation::preparedDisplay() {
  if (!capture_.preflightPermission()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!state_.enabled || !display_) return std::nullopt;
  if (!display_->active || display_->asleep || display_->pointWidth <= 0 || display_->pointHeight <= 0) {
    return std::nullopt;
  }
  return display_;
}

void ScreenCapturePreparation::systemChanged() {
  bool enabled;
  {
    std::lock_guard lock(mutex_);
    display_.reset();
    state_.systemChanged();
    enabled = state_.enabled;
  }
  encoders_.setEnabled(enabled, true);
  prepare(enabled);
}

void ScreenCapturePreparation::willSleep() {
  {
    std::lock_guard lock(mutex_);
    display_.reset();
    state_.prepared = false;
    state_.pending.reset();
  }
  encoders_.setEnabled(false, true);
}

CapturePreparationState ScreenCapturePreparation::state() {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace quandrel
