#include "engine/remoteview/remote_view_statistics.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

std::optional<RemoteViewStatistics> RemoteViewRateCounter::add(const RemoteViewFrame& frame, double now) {
  if (!std::isfinite(now)) return std::nullopt;
  codec = frame.resolvedCodec();
  if (!startedAt) {
    startedAt = now;
    return std::nullopt;
  }
  frames += 1;
  bytes += frame.byteCount;
  if (now - *startedAt < kWindow) return std::nullopt;
  const double elapsed = std::max(now - *startedAt, 0.001);
  RemoteViewStatistics statistics;
  statistics.codec = codec;
  statistics.framesPerSecond = static_cast<double>(frames) / elapsed;
  statistics.megabitsPerSecond = static_cast<double>(bytes) * 8 / elapsed / 1000000;
  startedAt = now;
  frames = 0;
  bytes = 0;
  return statistics;
}

}  // namespace quandrel
