#pragma once

// The main program's side of the power helper's bus protocol.
//
// One client is one connection to the bus. The helper keys every lease to the
// caller's connection: closing the client (destroying it) ends its lease at
// once. Every call blocks its caller for at most `Options::replyTimeout`
// (per bus round trip); a client is used from one thread at a time.

#include <memory>
#include <optional>
#include <string>

#include "powerprotocol/closed_lid_power_identity.h"

namespace quandrel {

class ClosedLidPowerClient {
public:
  struct Options {
    // Empty: the system bus. Tests give the address of a private bus.
    std::string busAddress;
    // What the owner of the helper's bus name must satisfy before any request
    // is sent to it: owned by root. Tests on a private bus run as an ordinary
    // user relax it to their own user id.
    PeerRequirement helperRequirement = ClosedLidPowerIdentity::requirement(ClosedLidPowerIdentity::service);
    // Seconds one bus round trip may take.
    double replyTimeout = 5;
  };

  // Opens the connection; nothing when the bus cannot be reached.
  static std::unique_ptr<ClosedLidPowerClient> connect(Options options);
  static std::unique_ptr<ClosedLidPowerClient> connect() { return connect(Options{}); }

  ClosedLidPowerClient(const ClosedLidPowerClient&) = delete;
  ClosedLidPowerClient& operator=(const ClosedLidPowerClient&) = delete;
  // Closes the connection; the helper drops this connection's lease.
  ~ClosedLidPowerClient();

  // Sends `setEnabled` to the helper: true asks for or renews the lease, false
  // releases it. Gives the helper's answer (true: granted), or nothing when the
  // call failed: no helper could be started, its owner does not meet the
  // requirement, the helper refused this caller, no answer in time, or the bus
  // connection is gone. The helper is started on demand by the bus and looked
  // up again after every failure, so a restarted helper is found on the next call.
  std::optional<bool> setEnabled(bool enabled);

  // False once the bus connection itself is closed; a new client is then needed.
  bool isConnected() const;

private:
  struct Impl;
  explicit ClosedLidPowerClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quandrel
