#pragma once

#include <optional>

namespace quandrel {

// Whether the picture of a remote screen view keeps coming: once the first
// frame of a view was shown, a gap of `kStallAfter` seconds without another
// one is a stall, and the next frame after it is the picture's return. (A
// sharing computer sends its unchanged screen at least once a second, so a
// still screen is no stall.) A pure value: the caller passes its uptime in
// and checks at least a few times a second.
class RemoteViewStallWatch {
public:
  static constexpr double kStallAfter = 2.0;
  // How often the caller checks, in seconds: the stall is told within
  // `kStallAfter + kCheckInterval`.
  static constexpr double kCheckInterval = 0.5;

  enum class Change { stalled, resumed };

  // The first frame of a view was shown at `now`: watching starts.
  void started(double now);
  // The view ended: nothing is watched until the next start.
  void stopped() { watching_ = false; }
  bool watching() const { return watching_; }
  bool stalled() const { return stalled_; }

  // A frame was shown at `now`; `resumed` when the picture had stalled.
  std::optional<Change> frame(double now);
  // `stalled` the first time `now` lies `kStallAfter` or more after the
  // last frame shown.
  std::optional<Change> check(double now);

private:
  bool watching_ = false;
  bool stalled_ = false;
  double lastFrame_ = 0;
};

}  // namespace quandrel
