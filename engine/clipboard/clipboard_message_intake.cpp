#include "engine/clipboard/clipboard_message_intake.h"

#include "engine/wire/wire_command.h"

namespace quandrel {

std::optional<WireMessage> ClipboardMessageIntake::trim(const WireMessage& message) {
  const auto command = message.command();
  if (!command) return std::nullopt;
  switch (*command) {
    case WireCommand::clipboardOffer:
    case WireCommand::clipboardChunk:
    case WireCommand::clipboardAccept:
    case WireCommand::clipboardCommit:
    case WireCommand::clipboardReady:
    case WireCommand::clipboardCancel:
      break;
    default:
      return std::nullopt;
  }
  WireMessage trimmed(*command, message.epoch);
  trimmed.transfer = message.transfer;
  if (*command == WireCommand::clipboardOffer) trimmed.clipboardManifest = message.clipboardManifest;
  if (*command == WireCommand::clipboardChunk) {
    trimmed.clipboardRepresentation = message.clipboardRepresentation;
    trimmed.offset = message.offset;
    trimmed.data = message.data;
  }
  return trimmed;
}

std::int64_t ClipboardMessageIntake::cost(const WireMessage& message) {
  std::int64_t cost = 1024;
  if (message.data) cost += static_cast<std::int64_t>(message.data->size());
  if (message.clipboardManifest) {
    cost += 512 * static_cast<std::int64_t>(message.clipboardManifest->representations().size());
    cost += 64 * static_cast<std::int64_t>(message.clipboardManifest->destinations().size());
  }
  return cost;
}

std::shared_ptr<ClipboardMessageIntake::Reservation> ClipboardMessageIntake::reserve(std::int64_t cost) {
  std::shared_ptr<PendingWorkBudget> budget;
  Uuid run;
  {
    std::lock_guard lock(mutex_);
    budget = budget_;
    run = run_;
  }
  // Waits outside the lock, so that `stop` can wake it.
  if (!budget->reserve(cost)) return nullptr;
  return std::make_shared<Reservation>(std::move(budget), cost, run);
}

bool ClipboardMessageIntake::isCurrent(const Reservation& reservation) const {
  std::lock_guard lock(mutex_);
  return !stopped_ && reservation.run() == run_;
}

void ClipboardMessageIntake::stop() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  run_ = Uuid::random();
  budget_->stop();
}

void ClipboardMessageIntake::restart() {
  std::lock_guard lock(mutex_);
  if (!stopped_) return;
  stopped_ = false;
  run_ = Uuid::random();
  budget_ = makeBudget();
}

std::shared_ptr<PendingWorkBudget> ClipboardMessageIntake::budget() const {
  std::lock_guard lock(mutex_);
  return budget_;
}

}  // namespace quandrel
