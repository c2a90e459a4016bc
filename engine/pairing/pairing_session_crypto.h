#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/pairing/session_key.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// Who sealed or confirmed something in a pairing: the initiating device, the
// responding device, or the initiator's final confirmation.
enum class PairingWord { initiator, responder, completion };

// The cryptographic state one pairing session keeps after the key exchange:
// its cards are sealed with AES-256-GCM under the session key, and the
// exchange closes with HMAC-SHA256 confirmations over both cards. Used on the
// pairing queue only.
struct PairingSessionCrypto {
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;
  static constexpr std::size_t kConfirmationSize = 32;

  Uuid session;
  bool initiating = false;
  std::optional<Bytes> localCard;   // this device's card as it was sealed (its JSON)
  std::optional<Bytes> remoteCard;  // the peer's card as it was opened, once accepted
  std::optional<SessionKey> key;

  // Card label, word, "/" and the session UUID text.
  Bytes associatedData(PairingWord word) const;
  // Confirmation label, word, "/", session, then the SHA-256 of the
  // initiator's card and of the responder's card (ordered by role, so both
  // devices compute the same bytes). Error<PairingError>(protocolViolation)
  // while either card is absent.
  Bytes confirmationData(PairingWord word) const;
  // HMAC-SHA256 of confirmationData(word) under the session key.
  // Error<PairingError>(protocolViolation) without a key or a card.
  std::array<std::uint8_t, kConfirmationSize> confirmation(PairingWord word) const;
  // Whether `received` is the confirmation for `word`, compared in constant
  // time. Error<PairingError>(protocolViolation) without a key or a card.
  bool validConfirmation(ByteSpan received, PairingWord word) const;

  // The combined form (12-byte fresh random nonce, ciphertext, 16-byte tag) of
  // `plaintext` sealed under this device's word. protocolViolation without a key.
  Bytes sealCard(ByteSpan plaintext) const;
  // Opens the peer's sealed card under the peer's word. protocolViolation
  // without a key; authenticationFailed for anything that does not open
  // (too short, wrong key, altered bytes).
  Bytes openCard(ByteSpan sealed) const;
};

}  // namespace quandrel
