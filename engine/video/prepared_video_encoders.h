#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/video/h264_low_latency_encoder.h"
#include "platform/screen_capture.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

// A small cache of encoders made ahead of time and parked until a capture
// takes one by its resource key, plus a short memory of keys whose encoder
// just failed. At most kMaximumParked encoders are parked, each for
// at most kParkSeconds; a failed key is blocked for kBlockSeconds of uptime.
// A park is accepted only with the generation read before it was prepared:
// every invalidation moves the generation on, so late parks are refused (and
// the encoder invalidated, never leaked).
//
// Threads: every call may come from any thread; one mutex guards all state.
// Encoders are invalidated outside the lock, except one evicted while
// parking. The scheduler's timers run the expiries; the cache is held weakly
// by them. Lock order: the remote-view coordinator's lock, then capture
// preparation's, then this one.
class PreparedVideoEncoders : public std::enable_shared_from_this<PreparedVideoEncoders> {
public:
  static constexpr double kParkSeconds = 120;
  static constexpr double kBlockSeconds = 60;
  static constexpr std::size_t kMaximumParked = 2;

  // `screenCapturePermitted` is asked before every take and park; without
  // the grant (or without a check) nothing is handed out or kept.
  static std::shared_ptr<PreparedVideoEncoders> make(Scheduler& scheduler,
                                                     std::function<bool()> screenCapturePermitted);
  // The grant check of a capture service: its preflight. `capture` must
  // outlive every cache using the check.
  static std::function<bool()> permissionOf(platform::ScreenCapture& capture);

  // Switches the cache; empties it (moving the generation on and forgetting
  // blocked keys) when `invalidate` is set or it goes from on to off.
  void setEnabled(bool enabled, bool invalidate);
  // Removes and hands out the encoder parked under `key`; null when there
  // is none, the cache is off or capture is not permitted. The encoder still
  // has its park's no-op closures: the taker rebinds it.
  std::shared_ptr<H264LowLatencyEncoder> take(const std::string& key);
  // Parks `encoder` (see H264LowLatencyEncoder::park) under its key for
  // kParkSeconds, replacing one parked under the same key and evicting the
  // smallest key when the cache is full; invalidates it instead when capture
  // is not permitted, the cache is off or `token` is not the current
  // generation.
  void put(std::shared_ptr<H264LowLatencyEncoder> encoder, std::uint64_t token);
  // Blocks `key` for kBlockSeconds from now.
  void failed(const std::string& key);

  std::uint64_t generation() const;
  bool isEnabled() const;
  // True while `key` is blocked at the current uptime, or at uptime `now`.
  bool isUnavailable(const std::string& key) const;
  bool isUnavailable(const std::string& key, double now) const;
  std::size_t parkedCount() const;

private:
  PreparedVideoEncoders(Scheduler& scheduler, std::function<bool()> screenCapturePermitted);

  bool permitted() const;
  void expire(const std::weak_ptr<H264LowLatencyEncoder>& encoder, const Uuid& token);

  Scheduler& scheduler_;
  // Set once, read without the lock.
  const std::function<bool()> screenCapturePermitted_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<H264LowLatencyEncoder>> encoders_;
  std::map<std::string, Uuid> parkedTokens_;
  std::map<std::string, double> unavailable_;
  std::uint64_t generation_ = 0;
  bool enabled_ = false;
};

}  // namespace quandrel
