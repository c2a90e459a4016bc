#pragma once

#include <cstddef>
#include <map>

#include "engine/transport/ipv4_address.h"

namespace quandrel {

// Refuses, for a while, incoming handshakes from addresses that keep leaving
// handshakes unfinished (idle until the pending timeout, pushed out by the
// pending limits, or failed). Each such strike refuses the address for
// `firstDelay` seconds, doubling with every strike since it was last forgiven
// or forgotten, up to `longestDelay`; an address without a strike for
// `quietPeriod` seconds is forgotten, and one that finishes a handshake is
// forgiven at once. Refusals themselves are not strikes, so a peer that keeps
// retrying at its own pace gets in once its refusal ends.
//
// For stream listeners only: a TCP source address is proven by the
// connection, whereas a datagram's source can be forged, and refusing a
// forged address would lock out the device that really has it.
//
// At most `capacity` addresses are remembered; a new one beyond that takes
// the place of the one whose last strike is oldest. Times are uptime seconds
// from the caller. A plain value: used on one queue.
class SourceBackoff {
public:
  struct Settings {
    double firstDelay = 1.0;
    double longestDelay = 30.0;
    double quietPeriod = 60.0;
    std::size_t capacity = 256;
  };

  SourceBackoff() = default;
  explicit SourceBackoff(Settings settings) : settings_(settings) {}

  // Whether a handshake from `source` is refused at `now`.
  bool refuses(const IPv4Address& source, double now) const;
  // `source` left a handshake unfinished at `now`.
  void strike(const IPv4Address& source, double now);
  // `source` finished a handshake.
  void forgive(const IPv4Address& source) { records_.erase(source); }
  void clear() { records_.clear(); }
  // Addresses remembered.
  std::size_t size() const { return records_.size(); }
  // Seconds refused after `strikes` (1 or more) strikes in a row.
  double delayAfter(int strikes) const;

private:
  struct Record {
    int strikes = 0;
    double lastStrike = 0;
    double refusedUntil = 0;
  };
  void forgetQuiet(double now);

  Settings settings_;
  std::map<IPv4Address, Record> records_;
};

}  // namespace quandrel
