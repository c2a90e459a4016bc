#include "engine/remoteview/remote_control_focus.h"

namespace quandrel {

RemoteControlFocus::RemoteControlFocus(std::unique_ptr<platform::FocusAnchor> anchor)
    : anchor_(std::move(anchor)),
      state_({.current = [this] { return anchor_ ? anchor_->focused() : std::nullopt; },
              .isOwn = [this](RemoteControlFocusState::Owner owner) { return anchor_ && anchor_->isOwn(owner); },
              .acquire = [this] { (void)(anchor_ && anchor_->acquire()); },
              .release =
                  [this] {
                    if (anchor_) anchor_->release();
                  },
              .restore = [this](RemoteControlFocusState::Owner owner) { (void)(anchor_ && anchor_->restore(owner)); }}) {}

RemoteControlFocus::~RemoteControlFocus() { state_.end(); }

}  // namespace quandrel
