#pragma once

namespace quandrel {

// Why a pairing run was refused. Thrown as Error<PairingError>; carries no text.
enum class PairingError {
  // A PIN that breaks the PIN rule, or a client identifier equal to the server's.
  invalidPIN,
  // The key exchange could not be set up, was finished twice or with a message
  // of the wrong size, or a seal or confirmation was asked for too early; also
  // a packet that breaks the pairing protocol.
  protocolViolation,
  // The peer's key-exchange message yields no key, or its sealed card does not open.
  authenticationFailed,
  // The pairing window refused the attempt.
  expired,
};

}  // namespace quandrel
