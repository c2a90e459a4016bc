#include "engine/remoteapps/shared_app_cursor_ownership.h"

#include <cassert>

namespace quandrel {

std::shared_ptr<SharedAppCursorOwnership> SharedAppCursorOwnership::make(
    std::shared_ptr<SharedAppCursorPresentation> presentation) {
  std::shared_ptr<SharedAppCursorOwnership> ownership(new SharedAppCursorOwnership(std::move(presentation)));
  ownership->presentation_->setOnLocalActivity([weak = ownership->weak_from_this()] {
    if (auto self = weak.lock()) self->localActivity();
  });
  return ownership;
}

SharedAppCursorOwnership::SharedAppCursorOwnership(std::shared_ptr<SharedAppCursorPresentation> presentation)
    : presentation_(std::move(presentation)), owner_(std::this_thread::get_id()) {}

SharedAppCursorOwnership::~SharedAppCursorOwnership() {
  presentation_->setOnLocalActivity(nullptr);
  if (session_) presentation_->restore();
}

void SharedAppCursorOwnership::focus(const std::optional<Uuid>& session) {
  assertOwnerThread();
  if (session == session_) return;
  if (session_) presentation_->restore();
  session_ = session;
  if (session_) presentation_->leave(*session_);
}

// The presentation has already shown the pointer again.
void SharedAppCursorOwnership::localActivity() {
  assertOwnerThread();
  if (!session_) return;
  session_.reset();
  if (onLocalActivity) onLocalActivity();
}

void SharedAppCursorOwnership::assertOwnerThread() const { assert(std::this_thread::get_id() == owner_); }

}  // namespace quandrel
