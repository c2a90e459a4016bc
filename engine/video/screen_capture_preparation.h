#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "engine/video/capture_encoders.h"
#include "engine/video/capture_preparation_state.h"
#include "platform/screen_capture.h"

namespace quandrel {

// Does the slow work of a screen capture ahead of a view request: while
// switched on and reading the screen is allowed, it lists the displays once,
// keeps the main one, and makes an HEVC encoder for the capture profile a
// viewing peer has announced, parking it in the encoder cache. A frame
// source then takes the kept display (`preparedDisplay`) and the parked
// encoder instead of making its own.
//
// Threads: every member from any thread. One mutex guards the state, the
// requests and the display; the encoder cache's lock may be taken inside it,
// never the other way round. Listing and encoder creation run with no lock
// held; at most one preparation is in flight, and tokens make late answers
// harmless.
//
// Lifetime: made with std::make_shared, one per program; listing answers
// hold it weakly. The owner calls `systemChanged` on wake and when displays
// change, and `willSleep` before the machine sleeps.
class ScreenCapturePreparation : public std::enable_shared_from_this<ScreenCapturePreparation> {
public:
  ScreenCapturePreparation(platform::ScreenCapture& capture, CaptureEncoders& encoders)
      : capture_(capture), encoders_(encoders) {}

  void setEnabled(bool enabled) { prepare(enabled); }
  // Records (or, with no profile, withdraws) the profile `peer` asked for;
  // a new selection makes the preparation stale and prepares again.
  void requestProfile(std::optional<RemoteCaptureProfile> profile, const Uuid& peer);
  // The kept main display, while it is usable: absent without permission,
  // while switched off, with none kept, or when it is asleep, inactive or
  // empty.
  std::optional<platform::CaptureDisplay> preparedDisplay();

  // Woke up, or the displays changed: the display and every parked encoder
  // are dropped and a new preparation runs.
  void systemChanged();
  // Going to sleep: everything is dropped; nothing is prepared until the
  // next trigger.
  void willSleep();

  // For the owner's status and tests.
  CapturePreparationState state();

private:
  void prepare(std::optional<bool> enabled);
  void enumerated(const Uuid& token, std::optional<RemoteCaptureProfile> profile, std::uint64_t generation,
                  const std::expected<platform::ShareableContent, platform::PlatformError>& answer);
  void failed(const Uuid& token);

  platform::ScreenCapture& capture_;
  CaptureEncoders& encoders_;
  std::mutex mutex_;
  CapturePreparationState state_;
  CaptureProfileRequests profiles_;
  std::optional<platform::CaptureDisplay> display_;
};

}  // namespace quandrel
