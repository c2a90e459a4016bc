#include "engine/paste/paste_pull_window.h"

#include <utility>
#include <variant>

namespace quandrel {

bool PastePullWindow::hold(PasteMessage message) {
  const bool entry = std::holds_alternative<PasteMessage::Entry>(message.payload);
  const auto* chunk = std::get_if<PasteMessage::Chunk>(&message.payload);
  const std::uint64_t bytes = chunk ? chunk->data.size() : 0;
  if (held_.size() >= kHeldMessages || (entry && heldEntries_ >= PasteDecisionWindow::kEntries) ||
      heldBytes_ + bytes > PasteDecisionWindow::kBytes + PasteMessage::kMaximumChunkBytes)
    return false;
  heldEntries_ += entry ? 1 : 0;
  heldBytes_ += bytes;
  held_.push_back(std::move(message));
  return true;
}

std::optional<PasteMessage> PastePullWindow::next() {
  if (held_.empty()) return std::nullopt;
  PasteMessage message = std::move(held_.front());
  held_.pop_front();
  if (std::holds_alternative<PasteMessage::Entry>(message.payload)) --heldEntries_;
  if (const auto* chunk = std::get_if<PasteMessage::Chunk>(&message.payload)) heldBytes_ -= chunk->data.size();
  return message;
}

}  // namespace quandrel
