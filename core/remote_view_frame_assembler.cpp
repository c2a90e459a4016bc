#include "core/remote_view_frame_assembler.h"

#include <utility>

#include "core/remote_view_error.h"
#include "runtime/error.h"

namespace quandrel {

void RemoteViewFrameAssembler::begin(const RemoteViewFrame& frame, const Uuid& session) {
  if (frame.session != session || frame.sequence <= lastSequence_) fail(RemoteViewError::invalidSequence);
  // The header arrives from the peer unchecked; its byte count sizes the
  // buffer below and its dimensions go to a decoder.
  frame.validate();
  frame_ = frame;
  bytes_ = Bytes{};
  // Bounded by RemoteViewFrame::maximumBytes through validate().
  bytes_.reserve(static_cast<std::size_t>(frame.byteCount));
}

void RemoteViewFrameAssembler::append(ByteSpan data, std::int64_t offset) {
  if (!frame_ || offset < 0 || static_cast<std::uint64_t>(offset) != bytes_.size())
    fail(RemoteViewError::invalidSequence);
  // validate() in begin keeps byteCount within 1...maximumBytes, so the room
  // left is never negative.
  const std::size_t room = static_cast<std::size_t>(frame_->byteCount) - bytes_.size();
  if (data.size() > room) fail(RemoteViewError::invalidSequence);
  appendBytes(bytes_, data);
}

RemoteViewFrameAssembler::Completed RemoteViewFrameAssembler::commit(const Uuid& id, const Uuid& session) {
  if (!frame_ || frame_->id != id || frame_->session != session ||
      bytes_.size() != static_cast<std::uint64_t>(frame_->byteCount))
    fail(RemoteViewError::invalidSequence);
  Completed completed{std::move(*frame_), std::exchange(bytes_, Bytes{})};
  frame_.reset();
  lastSequence_ = completed.frame.sequence;
  return completed;
}

void RemoteViewFrameAssembler::cancel() {
  frame_.reset();
  bytes_ = Bytes{};
}

}  // namespace quandrel
