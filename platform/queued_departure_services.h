#pragma once

#include <memory>

#include "platform/callback_gate.h"
#include "platform/hot_keys.h"
#include "platform/local_activity.h"
#include "platform/session_events.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// Queue decorators (see queued_services.h) for the services that report
// hot-key presses, local activity and session notices: each handler is posted
// to `queue` through a gate that the handle closes as it is destroyed. The
// backend is shared and reports on its own thread.
class QueuedHotKeys final : public HotKeys {
public:
  QueuedHotKeys(std::shared_ptr<HotKeys> backend, Executor& queue) : backend_(std::move(backend)), queue_(queue) {}
  Created<Registration> registerHotKey(std::uint16_t key, std::uint64_t flags, Handler handler) override;

private:
  std::shared_ptr<HotKeys> backend_;
  Executor& queue_;
};

class QueuedLocalActivity final : public LocalActivity {
public:
  QueuedLocalActivity(std::shared_ptr<LocalActivity> backend, Executor& queue)
      : backend_(std::move(backend)), queue_(queue) {}
  Created<Watch> watch(std::function<void()> activity) override;

private:
  std::shared_ptr<LocalActivity> backend_;
  Executor& queue_;
};

class QueuedSessionEvents final : public SessionEvents {
public:
  QueuedSessionEvents(std::shared_ptr<SessionEvents> backend, Executor& queue)
      : backend_(std::move(backend)), queue_(queue) {}
  Created<Watch> watch(Handlers handlers) override;

private:
  std::shared_ptr<SessionEvents> backend_;
  Executor& queue_;
};

}  // namespace quandrel::platform
