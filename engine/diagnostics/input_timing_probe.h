#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace quandrel {

// Follows sequenced inputs sent to one peer from capture to the peer's
// applied acknowledgement, splitting the time into this machine's queueing
// and the peer's queueing and applying. A plain value without a clock of
// its own: every operation is given `now` (uptime seconds); every result is
// milliseconds. Owned by value by one measuring object on its own queue.
class InputEventTimingProbe {
public:
  static constexpr double kPendingTimeout = 2;  // seconds after sending
  static constexpr std::size_t kMaximumPending = 128;
  static constexpr std::size_t kMaximumSamples = 512;
  static constexpr double kMaximumReceiverMS = 2000;

  struct Sample {
    double roundTripMS = 0;     // capture to acknowledgement
    double senderQueueMS = 0;   // capture to send on this machine
    double receiverQueueMS = 0; // as the peer reported
    double receiverApplyMS = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
  };

  // Records input `sequence`, captured at `captured`, as sent at `now`,
  // when it is due (no input recorded within `interval` seconds before) and
  // fewer than 128 are pending; true when recorded. A due input refused for
  // room counts in `capacityDropped` and leaves the next one due at once.
  // Times that are not finite or run backwards record nothing.
  bool record(std::uint64_t sequence, double captured, double now, double interval);
  // Drops inputs pending 2 s or more since sending, counting them as timed out.
  void expire(double now);
  // Completes the pending input `sequence` with the peer's times, each of
  // which must be 0 to 2000 ms; anything else is ignored (the input then
  // times out). Runs `expire` first.
  void acknowledge(std::uint64_t sequence, double now, double receiverQueueMS, double receiverApplyMS);
  // Forgets every pending input without counting it; the next input is due at once.
  void discardPending();

  // The nearest-rank percentile of `values` at `fraction` (0.5, 0.95); 0
  // for no values.
  static double percentile(std::vector<double> values, double fraction);

  std::size_t pendingCount() const { return pending_.size(); }
  const std::deque<Sample>& samples() const { return samples_; }
  std::int64_t timedOut() const { return timedOut_; }
  std::int64_t capacityDropped() const { return capacityDropped_; }
  std::int64_t acknowledgedCount() const { return acknowledgedCount_; }
  double nextSample() const { return nextSample_; }

private:
  struct Pending {
    double captured = 0;
    double sent = 0;
  };

  std::map<std::uint64_t, Pending> pending_;
  std::deque<Sample> samples_;
  std::int64_t timedOut_ = 0;
  std::int64_t capacityDropped_ = 0;
  std::int64_t acknowledgedCount_ = 0;
  double nextSample_ = 0;
};

// Measures heartbeat round trips to one peer, one heartbeat at a time, in
// milliseconds (the latest 64). Plain value; times are uptime seconds.
class InputRoundTripProbe {
public:
  static constexpr std::size_t kMaximumSamples = 64;

  // A heartbeat `sequence` was sent at `sent`; replaces one still awaited.
  void start(std::uint64_t sequence, double sent) { pending_ = Pending{sequence, sent}; }
  // Completes the awaited heartbeat when `sequence` is its number.
  void acknowledge(std::uint64_t sequence, double now);

  const std::deque<double>& samples() const { return samples_; }
  bool awaiting() const { return pending_.has_value(); }

private:
  struct Pending {
    std::uint64_t sequence = 0;
    double sent = 0;
  };
  std::optional<Pending> pending_;
  std::deque<double> samples_;
};

}  // namespace quandrel
