// The protocol of one pairing session: hellos, the PIN key exchange, sealed
// cards, three confirmations, the hand-over to the workspace model and the
// failure path. Everything here runs on the pairing queue except the
// hand-over, which runs on the main queue.

#include "engine/pairing/pairing_session.h"

#include <utility>

#include "engine/pairing/local_network_address.h"
#include "engine/pairing/pairing_error.h"
#include "engine/pairing/pairing_roles.h"
#include "engine/pairing/pairing_socket.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kKindKey = "kind";
constexpr std::string_view kSessionKey = "session";
constexpr std::string_view kIdKey = "id";
constexpr std::string_view kNameKey = "name";
constexpr std::string_view kDataKey = "data";

std::string_view phaseName(int phase) {
  static constexpr std::string_view names[] = {"hello",   "exchange",   "card", "accepted",
                                               "confirm", "persisting", "done"};
  return names[phase];
}

Bytes bytesOfArray(const std::array<std::uint8_t, PairingSessionCrypto::kConfirmationSize>& value) {
  return Bytes(value.begin(), value.end());
}

}  // namespace

// ---- packets ----

json::Json PairingCoordinator::Packet::toJson() const {
  return json::Writer()
      .set(kVersionKey, version)
      .set(kKindKey, kind)
      .set(kSessionKey, session)
      .set(kIdKey, id)
      .set(kNameKey, name)
      .set(kDataKey, data)
      .take();
}

PairingCoordinator::Packet PairingCoordinator::Packet::fromJson(const json::Json& value) {
  const json::Reader reader(value);
  Packet packet;
  packet.version = reader.required<std::int64_t>(kVersionKey);
  packet.kind = reader.required<std::string>(kKindKey);
  packet.session = reader.required<Uuid>(kSessionKey);
  packet.id = reader.optional<Uuid>(kIdKey);
  packet.name = reader.optional<std::string>(kNameKey);
  packet.data = reader.optional<Bytes>(kDataKey);
  return packet;
}

PairingCoordinator::Packet PairingCoordinator::Packet::decode(ByteSpan payload) {
  return fromJson(json::parse(payload));
}

PairingCoordinator::Packet PairingCoordinator::packet(std::string_view kind, const Session& session) const {
  Packet packet;
  packet.kind = std::string(kind);
  packet.session = session.crypto.session;
  return packet;
}

// ---- running ----

void PairingCoordinator::run(const std::shared_ptr<Session>& session) {
  assertOnQueue();
  session->localName = name_;
  post([](PairingCoordinator& self) {
    if (self.onBusy) self.onBusy(true);
  });
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  std::weak_ptr<Session> weakSession = session;
  session->connection->setStateHandler([weak, weakSession](const ConnectionState& state) {
    auto self = live(weak);
    auto current = weakSession.lock();
    if (self && current) self->connectionState(current, state);
  });
  session->timeout =
      after(kSessionTimeout, [token = session->token](PairingCoordinator& self) { self.timeoutFired(token); });
  session->connection->start();
}

void PairingCoordinator::timeoutFired(const Uuid& token) {
  if (active_ && active_->token == token) failSession(active_, PairingStatus::timedOut);
}

void PairingCoordinator::connectionState(const std::shared_ptr<Session>& session, const ConnectionState& state) {
  if (!isActive(session)) return;
  switch (state.phase) {
    case ConnectionState::Phase::ready: {
      if (session->initiating) {
        Packet hello = packet(kHello, *session);
        hello.id = identity_->id();
        hello.name = session->localName;
        send(hello, session);
      }
      if (isActive(session)) receive(session);
      return;
    }
    case ConnectionState::Phase::failed:
      failSession(session, PairingStatus::unreachable);
      return;
    case ConnectionState::Phase::waiting:
      if (state.error && isLocalNetworkDenied(*state.error)) failSession(session, PairingStatus::networkDenied);
      return;
    default:
      return;
  }
}

void PairingCoordinator::receive(const std::shared_ptr<Session>& session) {
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  std::weak_ptr<Session> weakSession = session;
  session->connection->receive(kReceiveChunkBytes, [weak, weakSession](PairingConnection::Chunk chunk) {
    auto self = live(weak);
    auto current = weakSession.lock();
    if (self && current) self->received(current, std::move(chunk.data), chunk.endOfStream || chunk.error.has_value());
  });
}

void PairingCoordinator::received(const std::shared_ptr<Session>& session, Bytes data, bool ended) {
  assertOnQueue();
  if (!isActive(session)) return;
  if (!data.empty()) {
    try {
      for (const Bytes& payload : session->decoder.append(data)) {
        consume(Packet::decode(payload), session);
        // A session that ended on this packet takes nothing more of the chunk.
        if (!isActive(session)) return;
      }
    } catch (...) {
      failSession(session, receiveFailure(std::current_exception()));
      return;
    }
  }
  if (!isActive(session)) return;
  if (ended) {
    failSession(session, PairingStatus::interrupted);
    return;
  }
  receive(session);
}

void PairingCoordinator::send(const Packet& packet, const std::shared_ptr<Session>& session,
                              std::function<void(PairingCoordinator&)> completion) {
  if (!isActive(session)) return;
  Bytes frame;
  try {
    frame = FrameDecoder::encode(json::serializeBytes(packet.toJson()), kPacketLimit);
  } catch (...) {
    failSession(session, PairingStatus::sendFailed);
    return;
  }
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  std::weak_ptr<Session> weakSession = session;
  session->connection->send(std::move(frame),
                            [weak, weakSession, completion = std::move(completion)](std::optional<NetworkError> error) {
                              auto self = live(weak);
                              auto current = weakSession.lock();
                              if (!self || !current || !self->isActive(current)) return;
                              if (error) {
                                self->failSession(current, PairingStatus::interrupted);
                              } else if (completion) {
                                completion(*self);
                              }
                            });
}

// ---- consuming packets ----

void PairingCoordinator::consume(const Packet& packet, const std::shared_ptr<Session>& session) {
  assertOnQueue();
  if (packet.version != kProtocolVersion) fail(PairingError::protocolViolation);
  if (session->phase == Phase::hello) {
    consumeHello(packet, session);
    return;
  }
  if (packet.session != session->crypto.session) fail(PairingError::protocolViolation);
  auto& crypto = session->crypto;
  switch (session->phase) {
    case Phase::exchange: {
      if (packet.kind != kExchange || !packet.data || !session->exchange) fail(PairingError::protocolViolation);
      crypto.key = session->exchange->finish(*packet.data, crypto.session);
      session->exchange.reset();
      session->phase = Phase::card;
      if (session->initiating) sendCard(session);
      return;
    }
    case Phase::card:
      consumeCard(packet, session);
      return;
    case Phase::confirm:
    case Phase::accepted: {
      const std::string_view expected = session->initiating ? kAccepted : kConfirm;
      if (packet.kind != expected || !packet.data || !crypto.key) fail(PairingError::authenticationFailed);
      const PairingWord word = session->initiating ? PairingWord::responder : PairingWord::initiator;
      if (!crypto.validConfirmation(*packet.data, word)) fail(PairingError::authenticationFailed);
      if (!session->card) fail(PairingError::authenticationFailed);
      session->phase = Phase::persisting;
      handOver(session);
      return;
    }
    case Phase::done: {
      if (packet.kind != kDone || !packet.data || !crypto.key ||
          !crypto.validConfirmation(*packet.data, PairingWord::completion))
        fail(PairingError::authenticationFailed);
      complete(session);
      return;
    }
    case Phase::hello:
    case Phase::persisting:
      break;
  }
  fail(PairingError::protocolViolation);
}

void PairingCoordinator::consumeHello(const Packet& packet, const std::shared_ptr<Session>& session) {
  const Uuid& own = identity_->id();
  if (packet.kind != kHello || !packet.id || *packet.id == own ||
      (session->expected && *packet.id != *session->expected))
    fail(PairingError::protocolViolation);
  if (!packet.name || packet.name->empty() || graphemeCount(*packet.name) > kMaximumNameCharacters)
    fail(PairingError::protocolViolation);
  if (session->initiating) {
    if (packet.session != session->crypto.session) fail(PairingError::protocolViolation);
  } else {
    session->crypto.session = packet.session;
  }
  session->peerID = *packet.id;
  session->peerName = *packet.name;

  const Uuid& client = session->initiating ? own : *packet.id;
  const Uuid& server = session->initiating ? *packet.id : own;
  session->exchange =
      std::make_unique<PINKeyExchange>(session->pin, session->initiating, session->crypto.session, client, server);
  session->clearPIN();
  session->phase = Phase::exchange;

  if (!session->initiating) {
    Packet hello = this->packet(kHello, *session);
    hello.id = own;
    hello.name = session->localName;
    send(hello, session);
  }
  Packet exchange = this->packet(kExchange, *session);
  const auto& message = session->exchange->message();
  exchange.data = Bytes(message.begin(), message.end());
  send(exchange, session);
}

void PairingCoordinator::consumeCard(const Packet& packet, const std::shared_ptr<Session>& session) {
  auto& crypto = session->crypto;
  if (packet.kind != kCard || !packet.data || !crypto.key) fail(PairingError::protocolViolation);
  Bytes plaintext = crypto.openCard(*packet.data);
  const ConnectionCard opened = json::decode<ConnectionCard>(json::parse(plaintext));
  // Exactly the checks a pasted pairing card goes through.
  ConnectionCard card = ConnectionCard::decode(opened.encoded(), wallClock_());
  if (card.id() != session->peerID || card.id() == identity_->id() || card.name() != session->peerName)
    fail(PairingError::authenticationFailed);
  if (!compatible(session->localRole, card.pairingRole())) {
    failSession(session, PairingStatus::roleMismatch);
    return;
  }
  session->card = std::move(card);
  crypto.remoteCard = std::move(plaintext);
  if (session->initiating) {
    session->phase = Phase::accepted;
    Packet confirm = this->packet(kConfirm, *session);
    confirm.data = bytesOfArray(crypto.confirmation(PairingWord::initiator));
    send(confirm, session);
  } else {
    session->phase = Phase::confirm;
    sendCard(session);
  }
}

void PairingCoordinator::sendCard(const std::shared_ptr<Session>& session) {
  auto& crypto = session->crypto;
  if (!crypto.key) fail(PairingError::protocolViolation);
  std::vector<std::string> hosts = localAddresses_();
  // A receiver accepts at most this many; the rest would make the card invalid.
  if (hosts.size() > ConnectionCard::kMaximumHosts) hosts.resize(ConnectionCard::kMaximumHosts);
  const ConnectionCard card(ConnectionCard::kVersion, identity_->id(),
                            graphemePrefix(session->localName, kMaximumNameCharacters), identity_->certificate(),
                            wallClock_().addingSeconds(ConnectionCard::kLifetimeSeconds), std::move(hosts),
                            session->localRole);
  crypto.localCard = json::serializeBytes(card.toJson());
  Packet sealed = packet(kCard, *session);
  sealed.data = crypto.sealCard(*crypto.localCard);
  send(sealed, session);
}

// ---- hand-over, reply, completion, failure ----

void PairingCoordinator::handOver(const std::shared_ptr<Session>& session) {
  std::weak_ptr<Session> weakSession = session;
  post([weakSession, card = *session->card](PairingCoordinator& self) {
    auto current = weakSession.lock();
    if (!current) return;
    // The one synchronous hop: main queue to pairing queue, never the reverse.
    bool stillActive = false;
    self.queue_->sync([&] { stillActive = self.isActive(current); });
    if (!stillActive) return;
    if (!self.onAuthenticated) {
      self.async([weakSession](PairingCoordinator& me) {
        if (auto s = weakSession.lock()) me.failSession(s, PairingStatus::saveFailed);
      });
      return;
    }
    std::weak_ptr<PairingCoordinator> weak = self.weak_from_this();
    self.onAuthenticated(card, [weak, weakSession](bool saved) {
      auto me = live(weak);
      if (!me) return;
      me->async([weakSession, saved](PairingCoordinator& coordinator) {
        if (auto s = weakSession.lock()) coordinator.reply(s, saved);
      });
    });
  });
}

void PairingCoordinator::reply(const std::shared_ptr<Session>& session, bool saved) {
  assertOnQueue();
  if (!isActive(session) || session->phase != Phase::persisting || session->replied) return;
  session->replied = true;
  if (!saved) {
    failSession(session, PairingStatus::saveFailedPreserved);
    return;
  }
  Packet answer = packet(session->initiating ? kDone : kAccepted, *session);
  try {
    answer.data = bytesOfArray(
        session->crypto.confirmation(session->initiating ? PairingWord::completion : PairingWord::responder));
  } catch (...) {
    failSession(session, PairingStatus::completionFailed);
    return;
  }
  if (session->initiating) {
    std::weak_ptr<Session> weakSession = session;
    send(answer, session, [weakSession](PairingCoordinator& self) {
      if (auto s = weakSession.lock()) self.complete(s);
    });
  } else {
    session->phase = Phase::done;
    send(answer, session);
  }
}

void PairingCoordinator::complete(const std::shared_ptr<Session>& session) {
  assertOnQueue();
  if (!isActive(session) || !session->peerID) return;
  const Uuid peer = *session->peerID;
  closeWindow();
  report(PairingStatus::paired);
  post([peer](PairingCoordinator& self) {
    if (self.onCompleted) self.onCompleted(peer);
  });
}

void PairingCoordinator::failSession(const std::shared_ptr<Session>& session, PairingStatus status) {
  assertOnQueue();
  if (!isActive(session)) return;
  logger_.error("Pairing failed phase={} initiating={} reason={}",
                {pub(phaseName(static_cast<int>(session->phase))), pub(session->initiating ? "true" : "false"),
                 pub(rawValue(status))});
  cancelActive();
  report(status);
}

}  // namespace quandrel
