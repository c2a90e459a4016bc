#include "platform/queued_power_helper_link.h"

#include "platform/callback_gate.h"

namespace quandrel::platform {

namespace {

class QueuedConnection final : public GatedHandle<PowerHelperLink::Connection> {
public:
  QueuedConnection(CallbackGate gate, std::unique_ptr<Connection> inner, std::shared_ptr<const void> owner)
      : GatedHandle(gate, std::move(inner), std::move(owner)), gate_(std::move(gate)) {}

  void setEnabled(bool enabled, std::function<void(std::optional<bool> granted)> reply) override {
    if (!reply) reply = [](std::optional<bool>) {};
    inner().setEnabled(enabled, gate_.bind(std::move(reply)));
  }

private:
  CallbackGate gate_;
};

}  // namespace

std::unique_ptr<PowerHelperLink::Connection> QueuedPowerHelperLink::connect(std::function<void()> invalidated) {
  CallbackGate gate(queue_);
  if (!invalidated) invalidated = [] {};
  auto inner = backend_->connect(gate.bind(std::move(invalidated)));
  return std::make_unique<QueuedConnection>(std::move(gate), std::move(inner), backend_);
}

}  // namespace quandrel::platform
