#include "engine/pointer/workspace_pointer_return.h"

#include <algorithm>
#include <cmath>

#include "engine/diagnostics/diagnostic_code.h"

namespace quandrel {

namespace {

bool usable(double side) { return std::isfinite(side) && side > 0; }

// The peer's cell relative to the source display's cell; the placement
// itself when the source is unknown or the difference is no valid cell.
DevicePlacement relativePlacement(DevicePlacement placement, const std::string& sourceId,
                                  const std::vector<LocalWorkspaceDisplay>& displays) {
  for (const auto& display : displays) {
    if (display.id != sourceId) continue;
    auto relative = DevicePlacement::make(placement.column() - display.column, placement.row() - display.row);
    return relative.value_or(placement);
  }
  return placement;
}

// One axis of the return point: the overshoot past the far edge of a peer
// lying before, the overshoot measured back from the near edge of a peer
// lying after, or the proportional position along a shared edge.
double returnCoordinate(double position, std::int64_t step, double local, double remote, double margin) {
  double value = step < 0 ? position - remote : step > 0 ? position + local : position / remote * local;
  return std::clamp(value, margin, local - margin);
}

}  // namespace

bool WorkspacePointerReturn::shouldReturn(Point position, Point movement, DevicePlacement placement,
                                          const DisplayPacket& targetDisplay) {
  if (!position.isFinite() || !movement.isFinite()) return false;
  if (!usable(targetDisplay.width) || !usable(targetDisplay.height)) return false;
  bool result = true;
  if (placement.column() > 0) result = result && position.x <= 0 && movement.x < 0;
  if (placement.column() < 0) result = result && position.x >= targetDisplay.width && movement.x > 0;
  if (placement.row() > 0) result = result && position.y <= 0 && movement.y < 0;
  if (placement.row() < 0) result = result && position.y >= targetDisplay.height && movement.y > 0;
  return result;
}

Point WorkspacePointerReturn::returnPoint(Point position, DevicePlacement placement, const DisplayPacket& targetDisplay,
                                          const std::string& sourceId, const DisplayPacket& sourceDisplay,
                                          const std::vector<LocalWorkspaceDisplay>& displays) {
  const DevicePlacement relative = relativePlacement(placement, sourceId, displays);
  const double w = sourceDisplay.width, h = sourceDisplay.height;
  const double targetW = targetDisplay.width, targetH = targetDisplay.height;
  if (!position.isFinite() || !usable(w) || !usable(h) || !usable(targetW) || !usable(targetH)) {
    return Point{w / 2, h / 2};
  }
  const double margin = std::min({1.0, w / 2, h / 2});
  return Point{returnCoordinate(position.x, relative.column(), w, targetW, margin),
               returnCoordinate(position.y, relative.row(), h, targetH, margin)};
}

void WorkspacePointerReturn::recordReturn(DiagnosticRecorder& recorder, const Uuid& peer, ReturnReason reason) {
  recorder.record(DiagnosticCode::handoffHidden, peer, kDiagnosticLane, static_cast<std::int64_t>(reason) + 1);
}

}  // namespace quandrel
