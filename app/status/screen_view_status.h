#pragma once

#include <string>
#include <variant>

#include "core/remote_view_codec.h"
#include "core/remote_view_quality.h"
#include "engine/remoteview/remote_view_status.h"

namespace quandrel {

// The remote screen's texts.

// The view status lines the feature sets itself.
enum class ScreenViewText {
  stopped,
  ready,
  viewing,
  invalidFrame,
  sharingAllowed,
  sharingOff,
  // The shown picture has not changed for two seconds although the other
  // computer sends it at least once a second.
  pictureStopped,
  // It came back.
  pictureResumed,
};

// The quality a peer's screen opens with next time.
struct ScreenQualityNextTime {
  RemoteViewQuality quality = RemoteViewQuality::balanced;
  friend bool operator==(const ScreenQualityNextTime&, const ScreenQualityNextTime&) = default;
};

// The shown view's figures, written without a locale (a point as the
// decimal separator), and the transport's own name.
struct ScreenViewStatistics {
  RemoteViewCodec codec = RemoteViewCodec::h264;
  std::string framesPerSecond;
  std::string megabitsPerSecond;
  std::string transport;
  friend bool operator==(const ScreenViewStatistics&, const ScreenViewStatistics&) = default;
};

// The view status line: the feature's own, or the view coordinator's report.
using ScreenViewStatus = std::variant<ScreenViewText, ScreenQualityNextTime, ScreenViewStatistics, RemoteViewReport>;

enum class ScreenViewAlert {
  connectBeforeView,
};

}  // namespace quandrel
