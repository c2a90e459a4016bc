#pragma once

namespace quandrel {

// Errors of the identity file, connection cards and the stores of paired
// devices. Thrown as Error<DeviceError>; carries no text of its own.
enum class DeviceError {
  // The stored key or certificate is unusable, or a new identity file could
  // not be created.
  invalidIdentity,
  // A connection card failed decoding or validation.
  invalidCard,
  // A card's expiry lies outside the accepted window: the clocks disagree.
  cardClockMismatch,
  // A file of another version, or one that breaks a count or size limit.
  unsupportedState,
  // An identity file that others could read or replace: group or other
  // permission bits, another owner, a link or not a regular file.
  unsafePermissions,
};

}  // namespace quandrel
