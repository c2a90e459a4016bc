#include "engine/sharedwindows/remote_window_resize_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/wire/records/remote_application_window.h"

namespace quandrel {

namespace {
constexpr double kFreeWidth = 40;
constexpr double kFreeHeight = 70;
constexpr double kNewDocumentWindow = 2.0;
}  // namespace

std::optional<std::uint64_t> RemoteWindowResizeState::request(const DisplayPacket& size) {
  if (!RemoteApplicationWindow::validResize(size)) return std::nullopt;
  if (lastSize && *lastSize == size) return std::nullopt;
  if (sequence == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  ++sequence;
  pending = sequence;
  lastSize = size;
  return sequence;
}

bool RemoteWindowResizeState::complete(std::uint64_t number, bool succeeded) {
  if (!pending || *pending != number) return false;
  pending.reset();
  if (!succeeded) lastSize.reset();
  return true;
}

RemoteWindowPresentation::Size RemoteWindowPresentation::viewerSize(double width, double height, Size available) {
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return {width, height};
  double fitWidth = std::max(available.width - kFreeWidth, 1.0) / width;
  double fitHeight = std::max(available.height - kFreeHeight, 1.0) / height;
  double factor = std::min({1.0, fitWidth, fitHeight});
  return {width * factor, height * factor};
}

bool RemoteWindowPresentation::focusNewDocument(bool initialInventory, bool existed,
                                                std::optional<double> lastInteraction, double now) {
  if (initialInventory || existed || !lastInteraction) return false;
  if (!std::isfinite(now) || !std::isfinite(*lastInteraction) || *lastInteraction > now) return false;
  return now - *lastInteraction < kNewDocumentWindow;
}

}  // namespace quandrel
