#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pairing/pairing_error.h"
#include "engine/pairing/session_key.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

struct spake2_ctx_st;

namespace quandrel {

// One run of the password-authenticated key exchange (SPAKE2) on one side of
// a pairing: both users know the same six-digit PIN, which never crosses the
// network, and both sides end with the same fresh 256-bit session key. With
// different PINs the sides derive different keys; that shows when the first
// sealed card fails to open.
//
// Owned by one pairing session and used on the pairing queue only; never
// copied. The SPAKE2 context is released on every path when the instance goes.
class PINKeyExchange {
public:
  static constexpr std::size_t kMessageSize = 32;
  static constexpr std::size_t kPINLength = 6;

  // Exactly six bytes, each an ASCII digit; nothing is trimmed.
  static bool validPIN(std::string_view pin);
  // A uniformly drawn six-digit PIN from the cryptographic random source.
  static std::string randomPIN();

  // `initiator`: this side started the pairing. Both sides pass the same
  // session, client (the initiating device) and server (the responding device).
  // Throws Error<PairingError>: invalidPIN for a PIN that breaks the rule or
  // client == server; protocolViolation when the exchange cannot be set up.
  // The PIN is not kept.
  PINKeyExchange(std::string_view pin, bool initiator, const Uuid& session, const Uuid& client, const Uuid& server);
  ~PINKeyExchange();
  PINKeyExchange(const PINKeyExchange&) = delete;
  PINKeyExchange& operator=(const PINKeyExchange&) = delete;

  // This side's message for the peer.
  const std::array<std::uint8_t, kMessageSize>& message() const { return message_; }

  // Takes the peer's message once and returns the session key: HKDF-SHA256 of
  // the SPAKE2 key material, salted with the session UUID text. Throws
  // Error<PairingError>: protocolViolation when already consumed or when the
  // message is not exactly 32 bytes (which does not consume the exchange);
  // authenticationFailed when the message yields no key (the exchange is
  // consumed all the same, so it cannot be retried with another message).
  SessionKey finish(ByteSpan peerMessage, const Uuid& session);

  bool consumed() const { return consumed_; }

private:
  spake2_ctx_st* context_ = nullptr;
  std::array<std::uint8_t, kMessageSize> message_{};
  bool consumed_ = false;
};

}  // namespace quandrel
