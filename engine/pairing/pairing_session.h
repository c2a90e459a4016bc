#pragma once

// The record of one pairing attempt; private to PairingCoordinator's sources.

#include <openssl/mem.h>

#include <memory>
#include <optional>
#include <string>

#include "core/frame_decoder.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_session_crypto.h"
#include "engine/pairing/pairing_socket.h"
#include "engine/pairing/pin_key_exchange.h"
#include "engine/transport/connection_card.h"
#include "runtime/work_item.h"

namespace quandrel {

// Owned by the coordinator's `active_` only; every handler holds it weakly and
// acts only while it is still that very instance. Lives on the pairing queue.
struct PairingCoordinator::Session {
  Session(std::shared_ptr<PairingConnection> connection, bool initiating, std::string pin, std::optional<Uuid> expected,
          std::optional<PairingRole> localRole)
      : connection(std::move(connection)),
        initiating(initiating),
        pin(std::move(pin)),
        expected(expected),
        localRole(localRole) {
    crypto.session = Uuid::random();
    crypto.initiating = initiating;
  }
  ~Session() { clearPIN(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void clearPIN() {
    OPENSSL_cleanse(pin.data(), pin.size());
    pin.clear();
  }

  std::shared_ptr<PairingConnection> connection;
  const bool initiating;
  // Names this attempt for its time-out.
  const Uuid token = Uuid::random();
  // The session identifier (`crypto.session`, carried in every packet; the
  // responder adopts the initiator's), the cards and the key.
  PairingSessionCrypto crypto;
  // The typed PIN (initiator) or the window's (responder); wiped as soon as
  // the key exchange exists.
  std::string pin;
  const std::optional<Uuid> expected;
  std::optional<Uuid> peerID;
  std::string peerName{kOtherMacName};
  std::unique_ptr<PINKeyExchange> exchange;
  std::optional<ConnectionCard> card;
  Phase phase = Phase::hello;
  const std::optional<PairingRole> localRole;
  std::string localName{kInitialLocalName};
  FrameDecoder decoder{kPacketLimit};
  std::shared_ptr<WorkItem> timeout;
  // The workspace model's reply is taken once.
  bool replied = false;
};

}  // namespace quandrel
