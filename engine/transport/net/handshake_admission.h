#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/transport/ipv4_address.h"

namespace quandrel::net {

// One incoming handshake still in progress, as the admission rules see it.
struct PendingHandshake {
  IPv4Address source;
  // Arrival order, unique per listener: a smaller number arrived earlier.
  std::uint64_t order = 0;
  // The other side's second flight has arrived (Connection::handshakeProgressed).
  bool progressed = false;
};

// Bounds on the incoming handshakes one listener runs at a time.
struct HandshakeLimits {
  std::size_t total = 8;
  std::size_t perSource = 2;
  // Datagram listeners: an arrival from a source at its own limit displaces
  // that source's oldest handshake that has not progressed, so a peer that
  // starts again from a new port is not kept out by its own abandoned
  // handshakes (its sources are proven, DatagramCookie); a real peer sends
  // its second flight at once.
  bool displaceWithinSource = false;
};

// What becomes of a new incoming handshake.
struct HandshakeAdmission {
  enum class Verdict {
    admit,          // there is room for it
    replaceOldest,  // the handshake with order `replaced` ends and the new
                    // one takes its place: every place is taken, none by its
                    // source; or (displaceWithinSource) its source is at its
                    // limit and `replaced` is its oldest without progress
    refuseSource,   // its source already has `perSource` in progress
    refuseFull,     // every place is taken and its source holds one of them
  };
  Verdict verdict = Verdict::admit;
  std::uint64_t replaced = 0;

  bool admitted() const { return verdict == Verdict::admit || verdict == Verdict::replaceOldest; }
};

// The rules every listener applies to an arrival from `source`, given the
// handshakes in progress: a source at its own limit is refused (or, with
// `displaceWithinSource`, displaces its oldest handshake that has not
// progressed, if any); with room the arrival is admitted; with every place
// taken, an arrival from a source with nothing in progress replaces the
// oldest handshake, so that a few addresses holding every place cannot keep
// a newcomer out, and any other is refused.
HandshakeAdmission admitHandshake(std::span<const PendingHandshake> pending, const IPv4Address& source,
                                  const HandshakeLimits& limits);

}  // namespace quandrel::net
