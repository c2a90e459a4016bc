#include "engine/remoteview/remote_frame_delivery.h"

#include <algorithm>
#include <utility>

namespace quandrel {

std::shared_ptr<RemoteFrameDelivery> RemoteFrameDelivery::make(Executor& queue, Scheduler& scheduler,
                                                               std::int64_t count, std::int64_t batchSize,
                                                               double timeout, std::function<bool()> isCurrent,
                                                               Send send, Completion completion) {
  return std::shared_ptr<RemoteFrameDelivery>(new RemoteFrameDelivery(
      queue, scheduler, count, batchSize, timeout, std::move(isCurrent), std::move(send), std::move(completion)));
}

RemoteFrameDelivery::RemoteFrameDelivery(Executor& queue, Scheduler& scheduler, std::int64_t count,
                                         std::int64_t batchSize, double timeout, std::function<bool()> isCurrent,
                                         Send send, Completion completion)
    : queue_(queue),
      scheduler_(scheduler),
      count_(std::max<std::int64_t>(count, 0)),
      batchSize_(std::max<std::int64_t>(batchSize, 1)),
      timeout_(timeout),
      isCurrent_(std::move(isCurrent)),
      send_(std::move(send)),
      completion_(std::move(completion)) {}

RemoteFrameDelivery::~RemoteFrameDelivery() {
  if (timer_) timer_->cancel();
}

void RemoteFrameDelivery::start() {
  queue_.async([self = shared_from_this()] { self->startOnQueue(); });
}

void RemoteFrameDelivery::cancel() {
  queue_.async([self = shared_from_this()] { self->cancelOnQueue(); });
}

void RemoteFrameDelivery::startOnQueue() {
  if (started_ || !completion_) return;
  started_ = true;
  advance();
}

void RemoteFrameDelivery::advance() {
  if (!completion_) return;
  if (!isCurrent_()) {
    finish(false);
    return;
  }
  if (next_ >= count_) {
    finish(true);
    return;
  }
  const std::int64_t first = next_;
  const std::int64_t end = std::min(count_, next_ + batchSize_);
  next_ = end;
  std::set<std::int64_t> indices;
  for (std::int64_t index = first; index < end; ++index) indices.insert(indices.end(), index);
  auto batch = std::make_shared<Batch>(std::move(indices));
  deadline_ = scheduler_.now() + timeout_;
  armTimer();
  for (std::int64_t index = first; index < end; ++index) {
    if (!completion_) return;  // an inline failure report ended it
    if (!isCurrent_() || !send_) {
      finish(false);
      return;
    }
    // The sender may report inline: keep a copy alive through the call.
    auto send = send_;
    send(index, doneFor(batch, index));
  }
}

// One timer per batch; the one of the previous batch is cancelled, and a
// late event of it compares against the current deadline anyway.
void RemoteFrameDelivery::armTimer() {
  if (timer_) timer_->cancel();
  std::weak_ptr<RemoteFrameDelivery> weak = weak_from_this();
  timer_ = scheduler_.after(timeout_, [weak, &queue = queue_] {
    queue.async([weak] {
      if (auto self = weak.lock()) self->timerFired();
    });
  });
}

void RemoteFrameDelivery::timerFired() {
  if (!completion_) return;
  if (scheduler_.now() >= deadline_) finish(false);
}

RemoteFrameDelivery::Done RemoteFrameDelivery::doneFor(const std::shared_ptr<Batch>& batch, std::int64_t index) {
  std::weak_ptr<RemoteFrameDelivery> weak = weak_from_this();
  return [weak, batch, index, &queue = queue_](bool ok) {
    const auto answer = batch->received(index, ok);
    if (!answer) return;
    if (weak.expired()) return;
    queue.async([weak, completes = *answer] {
      auto self = weak.lock();
      if (!self || !self->completion_) return;
      if (completes) {
        self->advance();
      } else {
        self->finish(false);
      }
    });
  };
}

void RemoteFrameDelivery::finish(bool delivered) {
  if (!completion_) return;
  auto completion = std::exchange(completion_, nullptr);
  send_ = nullptr;
  if (timer_) std::exchange(timer_, nullptr)->cancel();
  completion(delivered && isCurrent_());
}

void RemoteFrameDelivery::cancelOnQueue() {
  if (!completion_) return;
  auto completion = std::exchange(completion_, nullptr);
  send_ = nullptr;
  if (timer_) std::exchange(timer_, nullptr)->cancel();
  completion(false);
}

std::optional<bool> RemoteFrameDelivery::Batch::received(std::int64_t index, bool ok) {
  std::lock_guard lock(mutex_);
  if (remaining_.erase(index) == 0) return std::nullopt;
  if (!ok) {
    remaining_.clear();
    return false;
  }
  if (remaining_.empty()) return true;
  return std::nullopt;
}

}  // namespace quandrel
