#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/remote_view_codec.h"
#include "core/remote_view_frame.h"

namespace quandrel {

// Viewing figures of one second, for the user interface.
struct RemoteViewStatistics {
  static constexpr std::string_view kStreamTransport = "binary TLS";
  static constexpr std::string_view kDatagramTransport = "DTLS UDP";

  RemoteViewCodec codec = RemoteViewCodec::jpeg;  // of the frame that closed the window
  double framesPerSecond = 0;
  double megabitsPerSecond = 0;
  // The lane the frames came over, as the user reads it.
  std::string transport{kStreamTransport};

  friend bool operator==(const RemoteViewStatistics&, const RemoteViewStatistics&) = default;
};

// Counts the frames accepted from one peer in windows of at least one
// second. Pure value; times are uptime seconds passed in by the caller.
struct RemoteViewRateCounter {
  static constexpr double kWindow = 1.0;

  std::optional<double> startedAt;  // start of the current window; none before the first frame
  std::int64_t frames = 0;
  std::int64_t bytes = 0;
  RemoteViewCodec codec = RemoteViewCodec::jpeg;  // of the last frame counted

  // Counts `frame` at `now`; when the window has lasted at least a second,
  // returns its figures (transport "binary TLS") and starts the next,
  // empty window at `now`. The frame that closes a window counts in it.
  // The very first frame only marks when counting began: rates measure the
  // frames that arrived after it, so frames every 1/30 s give 30 per second.
  // A `now` that is not finite changes nothing and gives nothing.
  std::optional<RemoteViewStatistics> add(const RemoteViewFrame& frame, double now);

  friend bool operator==(const RemoteViewRateCounter&, const RemoteViewRateCounter&) = default;
};

}  // namespace quandrel
