#include "platform/fake/fake_focus_anchor.h"

namespace quandrel::platform {

std::optional<FocusAnchor::Owner> FakeFocusAnchor::focused() {
  std::lock_guard lock(mutex_);
  return focused_;
}

bool FakeFocusAnchor::acquire() {
  std::lock_guard lock(mutex_);
  ++acquires_;
  if (!acquireSucceeds_) return false;
  shown_ = true;
  focused_ = kAnchor;
  return true;
}

void FakeFocusAnchor::release() {
  std::lock_guard lock(mutex_);
  ++releases_;
  shown_ = false;
  if (focused_ == kAnchor) focused_.reset();
}

bool FakeFocusAnchor::restore(Owner owner) {
  std::lock_guard lock(mutex_);
  restores_.push_back(owner);
  if (!windows_.contains(owner)) return false;
  focused_ = owner;
  return true;
}

void FakeFocusAnchor::open(Owner window, bool focus) {
  std::lock_guard lock(mutex_);
  windows_.insert(window);
  if (focus) focused_ = window;
}

void FakeFocusAnchor::focus(std::optional<Owner> owner) {
  std::lock_guard lock(mutex_);
  focused_ = owner;
}

void FakeFocusAnchor::close(Owner window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
  if (focused_ == window) focused_.reset();
}

void FakeFocusAnchor::setAcquireSucceeds(bool succeeds) {
  std::lock_guard lock(mutex_);
  acquireSucceeds_ = succeeds;
}

int FakeFocusAnchor::acquireCount() const {
  std::lock_guard lock(mutex_);
  return acquires_;
}

int FakeFocusAnchor::releaseCount() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

std::vector<FocusAnchor::Owner> FakeFocusAnchor::restores() const {
  std::lock_guard lock(mutex_);
  return restores_;
}

bool FakeFocusAnchor::anchorShown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace quandrel::platform
