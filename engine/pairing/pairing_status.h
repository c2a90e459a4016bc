#pragma once

#include <array>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/pairing/pairing_error.h"
#include "engine/transport/device_error.h"

namespace quandrel {

// The status lines pairing shows to the user. Each case's raw value is its
// English text, which is also the key under which the views look up the
// localised text.
enum class PairingStatus {
  openBoth,
  invalidAddress,
  listenerUnavailable,
  unreachable,
  portUnavailable,
  chooseMac,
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

// Every case with its text, in declaration order.
extern const std::array<std::pair<PairingStatus, std::string_view>, 25> kPairingStatusTexts;

std::string_view rawValue(PairingStatus status);
// Exact match of the whole text; any other text gives nothing.
std::optional<PairingStatus> pairingStatusFromRawValue(std::string_view text);

// The line that explains an error that ended a pairing session: an expired
// card -> clockMismatch; any other device error -> invalidPeerData; a protocol
// violation, undecodable JSON or a framing error -> protocolMismatch;
// everything else (a wrong PIN, a card that does not open) -> authenticationFailed.
PairingStatus receiveFailure(std::exception_ptr error);
// The same for the typed errors themselves.
PairingStatus receiveFailure(DeviceError error);
PairingStatus receiveFailure(PairingError error);

}  // namespace quandrel
