#pragma once

#include <exception>
#include <string_view>

#include "engine/pairing/pairing_error.h"
#include "engine/transport/device_error.h"

namespace quandrel {

// The status lines pairing reports to the person. The program's text
// catalogue words them; the engine only says which one.
enum class PairingStatus {
  openBoth,
  invalidAddress,
  listenerUnavailable,
  unreachable,
  portUnavailable,
  chooseComputer,
  discoveryUnavailable,
  invalidPIN,
  paired,
  interrupted,
  completionFailed,
  saveFailed,
  saveFailedPreserved,
  authenticationFailed,
  sendFailed,
  cancelled,
  pairing,
  timedOut,
  expired,
  roleMismatch,
  rateLimited,
  networkDenied,
  clockMismatch,
  invalidPeerData,
  protocolMismatch,
};

// The case's name ("authenticationFailed"), for logs and test messages.
std::string_view pairingStatusName(PairingStatus status);

// The line that explains an error that ended a pairing session: an expired
// card -> clockMismatch; any other device error -> invalidPeerData; a protocol
// violation, undecodable JSON or a framing error -> protocolMismatch;
// everything else (a wrong PIN, a card that does not open) -> authenticationFailed.
PairingStatus receiveFailure(std::exception_ptr error);
// The same for the typed errors themselves.
PairingStatus receiveFailure(DeviceError error);
PairingStatus receiveFailure(PairingError error);

}  // namespace quandrel
