#include "engine/pairing/pairing_handshake.h"

#include <utility>

#include "engine/pairing/pairing_error.h"
#include "engine/pairing/secret_text.h"
#include "engine/settings/pairing_roles.h"
#include "runtime/error.h"
#include "runtime/json.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

using S = PairingStatus;

Bytes bytesOfArray(const std::array<std::uint8_t, PairingSessionCrypto::kConfirmationSize>& value) {
  return Bytes(value.begin(), value.end());
}

}  // namespace

// ---- making ----

PairingHandshake::PairingHandshake(Local local, bool initiating, std::string pin, std::optional<Uuid> expected,
                                   std::vector<std::string> hosts, double now)
    : local_(std::move(local)),
      initiating_(initiating),
      pin_(std::move(pin)),
      expected_(expected),
      hosts_(std::move(hosts)),
      startedAt_(now) {
  local_.name = graphemePrefix(local_.name, kMaximumNameCharacters);
  // A receiver accepts at most this many; more would make the card invalid.
  if (hosts_.size() > ConnectionCard::kMaximumHosts) hosts_.resize(ConnectionCard::kMaximumHosts);
  crypto_.session = Uuid::random();
  crypto_.initiating = initiating;
}

PairingHandshake PairingHandshake::initiator(Local local, std::string pin, std::optional<Uuid> expected,
                                             std::vector<std::string> hosts, double now) {
  return PairingHandshake(std::move(local), true, std::move(pin), expected, std::move(hosts), now);
}

PairingHandshake PairingHandshake::responder(Local local, double now) {
  return PairingHandshake(std::move(local), false, {}, std::nullopt, {}, now);
}

PairingHandshake::~PairingHandshake() { wipePIN(); }

void PairingHandshake::wipePIN() { wipe(pin_); }

std::string_view PairingHandshake::phaseName() const {
  static constexpr std::string_view names[] = {"hello",   "exchange",   "card", "accepted",
                                               "confirm", "persisting", "done"};
  return names[static_cast<int>(phase_)];
}

double PairingHandshake::deadline() const {
  const bool awaitingGuess = !initiating_ && (phase_ == Phase::hello || phase_ == Phase::exchange);
  return startedAt_ + (awaitingGuess ? kGuessTimeout : kSessionTimeout);
}

// ---- inputs ----

PairingHandshake::Step PairingHandshake::connected() {
  if (over_) return {{}, Outcome::failed};
  Step step;
  if (!initiating_) return step;
  if (auto failure = guarded([&] { sendHello(step); })) return endWith(*failure);
  return step;
}

PairingHandshake::Step PairingHandshake::receive(ByteSpan bytes, Date now) {
  if (over_) return {{}, Outcome::failed};
  try {
    for (Bytes& payload : decoder_.append(bytes)) payloads_.push_back(std::move(payload));
  } catch (const Error<FrameError>&) {
    return endWith(S::protocolMismatch);
  }
  if (guess_) return {};
  return consumeQueued(now);
}

PairingHandshake::Step PairingHandshake::admit(std::string pin, std::vector<std::string> hosts, Date now) {
  if (over_) {
    wipe(pin);
    return {{}, Outcome::failed};
  }
  if (!guess_) {
    wipe(pin);
    return {};
  }
  pin_ = std::move(pin);
  hosts_ = std::move(hosts);
  if (hosts_.size() > ConnectionCard::kMaximumHosts) hosts_.resize(ConnectionCard::kMaximumHosts);
  Step step;
  auto failure = guarded([&] {
    makeExchange();
    sendExchange(step);
    const Bytes message = std::move(*guess_);
    guess_.reset();
    crypto_.key = exchange_->finish(message, crypto_.session);
    exchange_.reset();
    phase_ = Phase::card;
  });
  if (failure) return endWith(*failure);
  // Whatever arrived behind the guess.
  Step rest = consumeQueued(now);
  if (rest.outcome == Outcome::failed) return rest;
  rest.frames.insert(rest.frames.begin(), step.frames.begin(), step.frames.end());
  return rest;
}

PairingHandshake::Step PairingHandshake::saved(bool saved) {
  if (over_) return {{}, Outcome::failed};
  if (phase_ != Phase::persisting || stored_) return {};
  if (!saved) return endWith(S::saveFailedPreserved);
  stored_ = true;
  Step step;
  auto failure = guarded([&] {
    if (initiating_) {
      sendConfirmation(step, PairingPacket::kDone, PairingWord::completion);
      step.outcome = Outcome::completed;
    } else {
      sendConfirmation(step, PairingPacket::kAccepted, PairingWord::responder);
      phase_ = Phase::done;
    }
  });
  if (failure) return endWith(S::completionFailed);
  return step;
}

PairingHandshake::Step PairingHandshake::lost(PairingStatus cause) {
  if (over_) return {{}, Outcome::failed};
  // This device has kept the other, which proved the PIN: what is missing is
  // the other side's confirmation that it kept this one.
  return endWith(stored_ ? S::completionFailed : cause);
}

PairingHandshake::Step PairingHandshake::tick(double now) {
  if (over_) return {{}, Outcome::failed};
  if (now < deadline()) return {};
  return endWith(stored_ ? S::completionFailed : S::timedOut);
}

PairingHandshake::Step PairingHandshake::endWith(PairingStatus status) {
  over_ = true;
  wipePIN();
  exchange_.reset();
  guess_.reset();
  payloads_.clear();
  return {{}, Outcome::failed, status};
}

std::optional<PairingStatus> PairingHandshake::guarded(const std::function<void()>& work) {
  try {
    work();
    return std::nullopt;
  } catch (const Error<PairingError>& error) {
    return receiveFailure(error.code());
  } catch (const Error<DeviceError>& error) {
    return receiveFailure(error.code());
  } catch (const json::DecodeError&) {
    return S::protocolMismatch;
  } catch (const json::EncodeError&) {
    // Only this device's own packets and card are encoded here.
    return S::sendFailed;
  } catch (const Error<FrameError>&) {
    return S::sendFailed;
  }
}

// ---- consuming packets ----

PairingHandshake::Step PairingHandshake::consumeQueued(Date now) {
  Step step;
  while (!payloads_.empty() && !over_ && !guess_) {
    const Bytes payload = std::move(payloads_.front());
    payloads_.pop_front();
    if (auto failure = guarded([&] { consume(PairingPacket::decode(payload), now, step); })) return endWith(*failure);
  }
  return step;
}

void PairingHandshake::consume(const PairingPacket& packet, Date now, Step& step) {
  if (packet.version != PairingPacket::kProtocolVersion) fail(PairingError::protocolViolation);
  if (phase_ == Phase::hello) {
    consumeHello(packet, step);
    return;
  }
  if (packet.session != crypto_.session) fail(PairingError::protocolViolation);
  switch (phase_) {
    case Phase::exchange: consumeExchange(packet, now, step); return;
    case Phase::card: consumeCard(packet, now, step); return;
    case Phase::accepted:
    case Phase::confirm: consumeConfirmation(packet, step); return;
    case Phase::done: consumeDone(packet, step); return;
    case Phase::hello:
    case Phase::persisting: break;
  }
  fail(PairingError::protocolViolation);
}

void PairingHandshake::consumeHello(const PairingPacket& packet, Step& step) {
  if (packet.kind != PairingPacket::kHello || !packet.id || *packet.id == local_.id ||
      (expected_ && *packet.id != *expected_))
    fail(PairingError::protocolViolation);
  if (!packet.name || packet.name->empty() || graphemeCount(*packet.name) > kMaximumNameCharacters)
    fail(PairingError::protocolViolation);
  if (initiating_) {
    if (packet.session != crypto_.session) fail(PairingError::protocolViolation);
  } else {
    crypto_.session = packet.session;
  }
  peerID_ = *packet.id;
  peerName_ = *packet.name;
  phase_ = Phase::exchange;
  if (initiating_) {
    makeExchange();
    sendExchange(step);
  } else {
    sendHello(step);
  }
}

void PairingHandshake::consumeExchange(const PairingPacket& packet, Date now, Step& step) {
  if (packet.kind != PairingPacket::kExchange || !packet.data) fail(PairingError::protocolViolation);
  if (!initiating_) {
    // The initiator's guess of the PIN; it is worked with once the owner
    // has counted it. One of another size could never be finished.
    if (packet.data->size() != PINKeyExchange::kMessageSize) fail(PairingError::protocolViolation);
    guess_ = *packet.data;
    step.outcome = Outcome::guess;
    return;
  }
  if (!exchange_) fail(PairingError::protocolViolation);
  crypto_.key = exchange_->finish(*packet.data, crypto_.session);
  exchange_.reset();
  phase_ = Phase::card;
  sendCard(step, now);
}

void PairingHandshake::consumeCard(const PairingPacket& packet, Date now, Step& step) {
  if (packet.kind != PairingPacket::kCard || !packet.data || !crypto_.key) fail(PairingError::protocolViolation);
  Bytes plaintext = crypto_.openCard(*packet.data);
  const ConnectionCard opened = json::decode<ConnectionCard>(json::parse(plaintext));
  // Exactly the checks a pasted pairing card goes through.
  ConnectionCard card = ConnectionCard::decode(opened.encoded(), now);
  if (card.id() != peerID_ || card.id() == local_.id || card.name() != peerName_)
    fail(PairingError::authenticationFailed);
  if (!compatible(local_.role, card.pairingRole())) {
    step = endWith(S::roleMismatch);
    return;
  }
  card_ = std::move(card);
  crypto_.remoteCard = std::move(plaintext);
  if (initiating_) {
    phase_ = Phase::accepted;
    sendConfirmation(step, PairingPacket::kConfirm, PairingWord::initiator);
  } else {
    phase_ = Phase::confirm;
    sendCard(step, now);
  }
}

void PairingHandshake::consumeConfirmation(const PairingPacket& packet, Step& step) {
  const std::string_view expected = initiating_ ? PairingPacket::kAccepted : PairingPacket::kConfirm;
  if (packet.kind != expected || !packet.data || !crypto_.key) fail(PairingError::authenticationFailed);
  const PairingWord word = initiating_ ? PairingWord::responder : PairingWord::initiator;
  if (!crypto_.validConfirmation(*packet.data, word) || !card_) fail(PairingError::authenticationFailed);
  phase_ = Phase::persisting;
  step.outcome = Outcome::handOver;
  step.card = *card_;
}

void PairingHandshake::consumeDone(const PairingPacket& packet, Step& step) {
  if (packet.kind != PairingPacket::kDone || !packet.data || !crypto_.key ||
      !crypto_.validConfirmation(*packet.data, PairingWord::completion))
    fail(PairingError::authenticationFailed);
  over_ = true;
  step.outcome = Outcome::completed;
}

// ---- packets this device sends ----

void PairingHandshake::makeExchange() {
  const Uuid& client = initiating_ ? local_.id : *peerID_;
  const Uuid& server = initiating_ ? *peerID_ : local_.id;
  // On failure the PIN goes when the handshake ends.
  exchange_ = std::make_unique<PINKeyExchange>(pin_, initiating_, crypto_.session, client, server);
  wipePIN();
}

PairingPacket PairingHandshake::packet(std::string_view kind) const {
  PairingPacket packet;
  packet.kind = std::string(kind);
  packet.session = crypto_.session;
  return packet;
}

void PairingHandshake::sendHello(Step& step) const {
  PairingPacket hello = packet(PairingPacket::kHello);
  hello.id = local_.id;
  hello.name = local_.name;
  step.frames.push_back(hello.frame());
}

void PairingHandshake::sendExchange(Step& step) const {
  PairingPacket exchange = packet(PairingPacket::kExchange);
  const auto& message = exchange_->message();
  exchange.data = Bytes(message.begin(), message.end());
  step.frames.push_back(exchange.frame());
}

void PairingHandshake::sendCard(Step& step, Date now) {
  if (!crypto_.key) fail(PairingError::protocolViolation);
  const ConnectionCard card(ConnectionCard::kVersion, local_.id, local_.name, local_.certificate,
                            now.addingSeconds(ConnectionCard::kLifetimeSeconds), hosts_, local_.role);
  crypto_.localCard = json::serializeBytes(card.toJson());
  PairingPacket sealed = packet(PairingPacket::kCard);
  sealed.data = crypto_.sealCard(*crypto_.localCard);
  step.frames.push_back(sealed.frame());
}

void PairingHandshake::sendConfirmation(Step& step, std::string_view kind, PairingWord word) const {
  PairingPacket confirmation = packet(kind);
  confirmation.data = bytesOfArray(crypto_.confirmation(word));
  step.frames.push_back(confirmation.frame());
}

}  // namespace quandrel
