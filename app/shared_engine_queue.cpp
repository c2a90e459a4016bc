#include "app/shared_engine_queue.h"

#include <array>
#include <memory>
#include <string_view>

#include "app/lazy_engine_queue.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/files/file_clipboard_monitor.h"
#include "engine/files/file_transfer_coordinator.h"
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

bool runsLongJobs(const std::string& label) {
  for (const auto job : kLongJobQueues) {
    if (label == job) return true;
  }
  return false;
}

}  // namespace

EngineQueueFactory SharedEngineQueue::factory(SerialQueue& background) {
  return [&background](const std::string& label, QueuePriority priority) -> std::unique_ptr<EngineQueue> {
    // A lane's sockets stay on the lane's own thread, whatever its priority.
    if (label.starts_with(PeerTransport::kQueueLabelPrefix)) return std::make_unique<SerialEngineQueue>(label);
    if (priority == QueuePriority::utility && !runsLongJobs(label)) {
      return std::make_unique<SharedEngineQueue>(background);
    }
    return std::make_unique<LazyEngineQueue>(label);
  };
}

}  // namespace quandrel
