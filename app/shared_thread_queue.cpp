#include "app/shared_thread_queue.h"

#include <array>
#include <memory>
#include <string_view>

#include "app/lazy_engine_queue.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/files/file_clipboard_monitor.h"
#include "engine/files/file_transfer_coordinator.h"
#include "engine/input/keyboard_experiment.h"
#include "engine/pointer/pointer_handoff_experiment.h"
#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/transport/peer_transport.h"

namespace quandrel {
namespace {

// Utility queues whose single jobs may run long (reading a whole clipboard
// item, walking or copying a file tree): on the shared queue they would hold
// up every other engine there.
constexpr std::array<std::string_view, 3> kLongJobQueues{
    ClipboardTransferCoordinator::kSnapshotQueueLabel,
    FileTransferCoordinator::kTransferQueueLabel,
    FileClipboardMonitor::kQueueLabel,
};

// The engines that send this machine's pointer and keys to a peer: at most
// one of them forwards at a time, each step is short, and the rest of the
// time they only wait for acknowledgements.
constexpr std::array<std::string_view, 3> kInputSourceQueues{
    WorkspacePointerController::kQueueLabel,
    PointerHandoffExperiment::kQueueLabel,
    KeyboardExperiment::kQueueLabel,
};

template <std::size_t N>
bool queueListed(const std::array<std::string_view, N>& labels, const std::string& label) {
  for (const auto entry : labels) {
    if (label == entry) return true;
  }
  return false;
}

std::unique_ptr<EngineQueue> programEngineQueue(const std::string& label, QueuePriority priority,
                                                SerialQueue& background, SerialQueue& inputSources) {
  // A lane's sockets stay on the lane's own thread, whatever its priority.
  if (label.starts_with(PeerTransport::kQueueLabelPrefix)) return std::make_unique<SerialEngineQueue>(label);
  if (queueListed(kInputSourceQueues, label)) return std::make_unique<SharedThreadQueue>(inputSources);
  if (priority == QueuePriority::utility && !queueListed(kLongJobQueues, label)) {
    return std::make_unique<SharedThreadQueue>(background);
  }
  return std::make_unique<LazyEngineQueue>(label);
}

}  // namespace

EngineQueueFactory SharedThreadQueue::factory(SerialQueue& background, SerialQueue& inputSources) {
  return [&background, &inputSources](const std::string& label, QueuePriority priority) {
    return programEngineQueue(label, priority, background, inputSources);
  };
}

}  // namespace quandrel
