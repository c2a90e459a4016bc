// Frames of a session whose viewer does not take binary video: each arrives
// as "viewFrameStart", chunks of at most 40000 bytes and "viewFrameCommit",
// assembled in the viewed session's assembler.

#include <limits>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

// True when `message` is a chunked-frame message (handled or dropped).
bool RemoteViewCoordinator::receiveChunked(const Uuid& peer, const Uuid& session, WireCommand kind,
                                           const WireMessage& message) {
  std::optional<RemoteViewFrameAssembler::Completed> completed;
  AssemblerStep step;
  switch (kind) {
    case WireCommand::viewFrameStart:
      if (!message.viewFrame || message.transfer != message.viewFrame->id) return true;
      step = [&](RemoteViewFrameAssembler& assembler) { assembler.begin(*message.viewFrame, session); };
      break;
    case WireCommand::viewFrameChunk:
      if (!message.data || !message.offset) return true;
      step = [&](RemoteViewFrameAssembler& assembler) {
        // An offset beyond the signed range can never match what arrived.
        const auto offset = *message.offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                ? std::int64_t{-1}
                                : static_cast<std::int64_t>(*message.offset);
        assembler.append(*message.data, offset);
      };
      break;
    case WireCommand::viewFrameCommit:
      if (!message.transfer) return true;
      step = [&](RemoteViewFrameAssembler& assembler) { completed = assembler.commit(*message.transfer, session); };
      break;
    default: return false;
  }
  if (!mutateIncoming(peer, session, step)) {
    stopView(peer, session);
    return true;
  }
  if (completed) deliverAssembled(peer, session, std::move(*completed));
  return true;
}

bool RemoteViewCoordinator::mutateIncoming(const Uuid& peer, const Uuid& session, const AssemblerStep& step) {
  std::lock_guard lock(mutex_);
  const auto viewing = incoming_.find(peer);
  if (viewing == incoming_.end() || viewing->second.session != session) return false;
  try {
    step(viewing->second.assembler);
  } catch (const Error<RemoteViewError>&) {
    viewing->second.assembler.cancel();
    return false;
  }
  return true;
}

void RemoteViewCoordinator::deliverAssembled(const Uuid& peer, const Uuid& session,
                                             RemoteViewFrameAssembler::Completed completed) {
  mark("frame_assembled", session, completed.frame.resolvedCodec() == RemoteViewCodec::h264 ? 1 : 0);
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    const auto latest = receivedFirstFrame_.find(peer);
    first = latest == receivedFirstFrame_.end() || latest->second != session;
    receivedFirstFrame_[peer] = session;
    receivedViaDatagram_.erase(peer);
  }
  if (first) record(DiagnosticCode::viewFirstFrame, peer);
  if (onFrame) onFrame(peer, completed.frame, completed.bytes);
  recordFrame(completed.frame, peer);
}

}  // namespace quandrel
