// Pairing connections: admitting incoming ones, moving their bytes, running
// their timers, and acting on what each one's PairingHandshake decides.
// Everything here runs on the pairing queue except the hand-over of the
// card, which runs on the main queue.

#include "engine/pairing/pairing_session.h"

#include <algorithm>
#include <utility>

#include "engine/pairing/pairing_admission.h"
#include "engine/pairing/pairing_error.h"
#include "runtime/error.h"

namespace quandrel {

using Outcome = PairingHandshake::Outcome;

// ---- admitting ----

void PairingCoordinator::admit(std::shared_ptr<net::Connection> connection) {
  assertOnQueue();
  // Nothing waits while a session runs, while the window admits no attempt,
  // or while the source waits out its sessions that ended without a guess.
  if (active_ || !window_.admits(now()) || squatters_.refuses(connection->remoteEndpoint().address, now())) {
    connection->cancel();
    return;
  }
  std::vector<IPv4Address> sources;
  for (const SessionPtr& waiting : waiting_) sources.push_back(waiting->connection->remoteEndpoint().address);
  if (auto yielding = PairingAdmission::makeRoom(sources, connection->remoteEndpoint().address)) {
    // Pushed out without a guess: its source waits before its next one, so
    // that sources reopening what gives way cannot churn the room.
    const SessionPtr displaced = waiting_[*yielding];
    endSession(displaced, std::nullopt);
    squatters_.strike(displaced->connection->remoteEndpoint().address, now());
  }
  auto session = std::make_shared<Session>(std::move(connection), PairingHandshake::responder(local(), now()));
  waiting_.push_back(session);
  run(session);
}

bool PairingCoordinator::promote(const SessionPtr& session) {
  if (active_) {
    endSession(session, std::nullopt);
    return false;
  }
  std::erase(waiting_, session);
  // One session at a time: the others, half-open, give way.
  dropWaiting();
  active_ = session;
  postBusy(true);
  return true;
}

void PairingCoordinator::guess(const SessionPtr& session) {
  std::string pin;
  try {
    pin = window_.reserveAttempt(now());
  } catch (const Error<PairingError>&) {
    // The window closed or ran out meanwhile: the attempt ends as a refused
    // connection does.
    endSession(session, std::nullopt);
    return;
  }
  squatters_.forgive(session->connection->remoteEndpoint().address);
  drive(session, [&](PairingHandshake& handshake) {
    return handshake.admit(std::move(pin), localAddresses_(), wallClock_());
  });
}

PairingHandshake::Local PairingCoordinator::local() const {
  return {identity_->id(), identity_->certificate(), name_, pairingRole_};
}

// ---- moving bytes ----

void PairingCoordinator::run(const SessionPtr& session) {
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  std::weak_ptr<Session> weakSession = session;
  session->connection->setStateHandler([weak, weakSession](const ConnectionState& state) {
    auto self = live(weak);
    auto current = weakSession.lock();
    if (self && current) self->connectionState(current, state);
  });
  armTimer(session);
  session->connection->start();
}

void PairingCoordinator::connectionState(const SessionPtr& session, const ConnectionState& state) {
  if (!isCurrent(session)) return;
  switch (state.phase) {
    case ConnectionState::Phase::ready:
      drive(session, [&](PairingHandshake& handshake) { return handshake.connected(); });
      if (isCurrent(session)) receive(session);
      return;
    case ConnectionState::Phase::failed:
      drive(session, [&](PairingHandshake& handshake) { return handshake.lost(PairingStatus::unreachable); });
      return;
    case ConnectionState::Phase::waiting:
      // Any other refusal may pass; the time-out still runs.
      if (state.error && isLocalNetworkDenied(*state.error))
        drive(session, [&](PairingHandshake& handshake) { return handshake.lost(PairingStatus::networkDenied); });
      return;
    default:
      return;
  }
}

void PairingCoordinator::receive(const SessionPtr& session) {
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  std::weak_ptr<Session> weakSession = session;
  session->connection->receive(PairingHandshake::kReceiveChunkBytes,
                               [weak, weakSession](Bytes content, bool isComplete, std::optional<NetworkError> error) {
                                 auto self = live(weak);
                                 auto current = weakSession.lock();
                                 if (self && current) self->received(current, content, isComplete || error);
                               });
}

void PairingCoordinator::received(const SessionPtr& session, const Bytes& content, bool ended) {
  assertOnQueue();
  if (!isCurrent(session)) return;
  if (!content.empty())
    drive(session, [&](PairingHandshake& handshake) { return handshake.receive(content, wallClock_()); });
  if (!isCurrent(session)) return;
  if (ended) {
    drive(session, [&](PairingHandshake& handshake) { return handshake.lost(PairingStatus::interrupted); });
    return;
  }
  receive(session);
}

void PairingCoordinator::send(const SessionPtr& session, std::vector<Bytes> frames, bool completes) {
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  std::weak_ptr<Session> weakSession = session;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const bool completesHere = completes && i + 1 == frames.size();
    session->connection->send(std::move(frames[i]), [weak, weakSession,
                                                     completesHere](std::optional<NetworkError> error) {
      auto self = live(weak);
      auto current = weakSession.lock();
      if (!self || !current || !isCurrent(current)) return;
      if (error) {
        self->drive(current, [&](PairingHandshake& handshake) { return handshake.lost(PairingStatus::interrupted); });
      } else if (completesHere) {
        self->complete(current);
      }
    });
  }
}

// ---- acting on the handshake ----

void PairingCoordinator::drive(const SessionPtr& session,
                               const std::function<PairingHandshake::Step(PairingHandshake&)>& input) {
  if (!isCurrent(session)) return;
  // Where queue work enters the protocol. The handshake turns every error it
  // knows into a status; anything else ends the session here.
  try {
    follow(session, input(session->handshake));
  } catch (...) {
    endSession(session, receiveFailure(std::current_exception()));
  }
}

void PairingCoordinator::follow(const SessionPtr& session, PairingHandshake::Step step) {
  if (!isCurrent(session)) return;
  if (step.outcome == Outcome::failed) {
    endSession(session, step.status);
    return;
  }
  // A waiting connection becomes the session with its guess, not before: up
  // to then it holds only its half-open place, however many others do too.
  if (session != active_ && step.outcome == Outcome::guess && !promote(session)) return;
  const bool sends = !step.frames.empty();
  send(session, std::move(step.frames), step.outcome == Outcome::completed);
  switch (step.outcome) {
    case Outcome::guess:
      guess(session);
      return;
    case Outcome::handOver:
      handOver(session, std::move(*step.card));
      return;
    case Outcome::completed:
      if (!sends) complete(session);
      return;
    case Outcome::proceed:
    case Outcome::failed:
      return;
  }
}

void PairingCoordinator::handOver(const SessionPtr& session, ConnectionCard card) {
  std::weak_ptr<Session> weakSession = session;
  postMain([weakSession, current = session->current, card = std::move(card)](PairingCoordinator& self) {
    // Read without waiting for the pairing queue; a session that ends after
    // this point ignores the reply.
    if (!current->load()) return;
    if (!self.onAuthenticated) {
      self.async([weakSession](PairingCoordinator& coordinator) {
        if (auto session = weakSession.lock()) coordinator.endSession(session, PairingStatus::saveFailed);
      });
      return;
    }
    std::weak_ptr<PairingCoordinator> weak = self.weak_from_this();
    self.onAuthenticated(card, [weak, weakSession](bool saved) {
      auto coordinator = live(weak);
      if (!coordinator) return;
      coordinator->async([weakSession, saved](PairingCoordinator& me) {
        if (auto session = weakSession.lock()) me.reply(session, saved);
      });
    });
  });
}

void PairingCoordinator::reply(const SessionPtr& session, bool saved) {
  assertOnQueue();
  if (!isCurrent(session)) return;
  drive(session, [&](PairingHandshake& handshake) { return handshake.saved(saved); });
}

void PairingCoordinator::armTimer(const SessionPtr& session) {
  std::weak_ptr<Session> weakSession = session;
  session->timer = after(std::max(0.0, session->handshake.deadline() - now()), [weakSession](PairingCoordinator& self) {
    if (auto current = weakSession.lock()) self.tick(current);
  });
}

void PairingCoordinator::tick(const SessionPtr& session) {
  if (!isCurrent(session)) return;
  drive(session, [&](PairingHandshake& handshake) { return handshake.tick(now()); });
  // The deadline moved on (the guess arrived): wait for the new one.
  if (isCurrent(session)) armTimer(session);
}

// ---- ending ----

void PairingCoordinator::complete(const SessionPtr& session) {
  assertOnQueue();
  if (!isCurrent(session) || session != active_ || !session->handshake.peer()) return;
  const Uuid peer = *session->handshake.peer();
  closeWindow();
  report(PairingStatus::paired);
  postMain([peer](PairingCoordinator& self) {
    if (self.onCompleted) self.onCompleted(peer);
  });
}

bool PairingCoordinator::isCurrent(const SessionPtr& session) {
  return session && session->current->load(std::memory_order_relaxed);
}

void PairingCoordinator::endSession(const SessionPtr& session, std::optional<PairingStatus> status) {
  assertOnQueue();
  if (!isCurrent(session)) return;
  session->current->store(false);
  if (session->timer) session->timer->cancel();
  session->connection->setStateHandler(nullptr);
  session->connection->cancel();
  if (session != active_) {
    std::erase(waiting_, session);
    // It ended before its guess by its own doing (silent past the time-out,
    // closed, broken, not speaking the protocol); this side's own
    // cancellations come without a status.
    if (status) squatters_.strike(session->connection->remoteEndpoint().address, now());
    return;
  }
  active_.reset();
  if (status) {
    logger_.error("Pairing failed phase={} initiating={} reason={}",
                  {pub(session->handshake.phaseName()), pub(session->handshake.initiating() ? "true" : "false"),
                   pub(pairingStatusName(*status))});
  }
  postBusy(false);
  if (status) report(*status);
}

void PairingCoordinator::dropWaiting() {
  while (!waiting_.empty()) endSession(waiting_.front(), std::nullopt);
}

}  // namespace quandrel
