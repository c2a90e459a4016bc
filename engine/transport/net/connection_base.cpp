#include "engine/transport/net/connection_base.h"
#include "runtime/io_section.h"

#include <cerrno>

#include <asio/post.hpp>

namespace quandrel::net {

ConnectionBase::ConnectionBase(asio::io_context& io, Transport transport, Endpoint remote, bssl::UniquePtr<SSL> ssl,
                               std::optional<NetworkError> setupError, VerifyCallback verify)
    : io_(io),
      section_(IoSection::of(io)),
      verify_(std::move(verify)),
      ssl_(std::move(ssl)),
      setupError_(std::move(setupError)),
      retryTimer_(io),
      transport_(transport),
      remote_(remote) {
  bio_.datagram = transport == Transport::datagram;
  if (!ssl_) {
    if (!setupError_) setupError_ = NetworkError::other("secure channel could not be made");
    return;
  }
  BIO* bio = tls::newChannelBio(&bio_);
  if (bio == nullptr) {
    ssl_.reset();
    setupError_ = NetworkError::other("secure channel could not be made");
    return;
  }
  // One reference for each side.
  BIO_up_ref(bio);
  SSL_set0_rbio(ssl_.get(), bio);
  SSL_set0_wbio(ssl_.get(), bio);
  tls::attachVerifier(ssl_.get(), &verify_);
}

ConnectionBase::~ConnectionBase() {
  // Quietly: no state is reported, but every completion still fires once.
  abandonAll(NetworkError::posix(ECANCELED));
}

void ConnectionBase::post(std::function<void()> fn) { asio::post(io_, IoSection::exclusive(section_, std::move(fn))); }

// Completions are posted in plain lambdas (the section's wrapper is one
// too), not wrapped in another std::function: asio recycles the memory of
// its handlers, so a stream of receives does not allocate for each one.
void ConnectionBase::postSend(SendCompletion completion, std::optional<NetworkError> error) {
  if (!completion) return;
  asio::post(io_, IoSection::exclusive(
                      section_, [completion = std::move(completion), error = std::move(error)] { completion(error); }));
}

bool ConnectionBase::heldOrRefused(Bytes& data, SendCompletion& completion) {
  if (ended()) {
    postSend(std::move(completion), endedError());
    return true;
  }
  if (established()) return false;
  waitingSends_.push_back({std::move(data), std::move(completion)});
  return true;
}

void ConnectionBase::postReceive(ReceiveCompletion completion, Bytes content, bool isComplete,
                                 std::optional<NetworkError> error) {
  if (!completion) return;
  asio::post(io_, IoSection::exclusive(section_, [completion = std::move(completion), content = std::move(content),
                                                  isComplete, error = std::move(error)]() mutable {
               completion(std::move(content), isComplete, std::move(error));
             }));
}

void ConnectionBase::report(ConnectionState state) {
  state_ = state;
  post([weak = weak_from_this(), state = std::move(state)] {
    auto self = weak.lock();
    if (!self || !self->stateHandler_) return;
    // A copy: the handler may replace or clear itself.
    const StateHandler handler = self->stateHandler_;
    handler(state);
  });
}

bool ConnectionBase::beginStart() {
  if (started_ || ended_) return false;
  started_ = true;
  if (setupError_) {
    end(ConnectionState::failed(*setupError_), *setupError_);
    return false;
  }
  report({ConnectionState::Phase::preparing, std::nullopt});
  return true;
}

// The library keeps the certificate the other side presented in the
// session being negotiated as soon as it has read it, and in the
// established session afterwards.
bool ConnectionBase::handshakeProgressed() const {
  return !ended_ && ssl_ && SSL_get0_peer_certificates(ssl_.get()) != nullptr;
}

void ConnectionBase::markEstablished() {
  version_ = static_cast<std::uint16_t>(SSL_version(ssl_.get()));
  peerLeaf_ = tls::peerLeaf(ssl_.get());
  report({ConnectionState::Phase::ready, std::nullopt});
}

void ConnectionBase::end(ConnectionState state, NetworkError error) {
  if (ended_) return;
  ended_ = true;
  if (state.phase == ConnectionState::Phase::cancelled) cancelReported_ = true;
  endError_ = error;
  closeTransport();
  report(std::move(state));
  abandonAll(error);
}

void ConnectionBase::routeOpened() {
  if (!waitingError_) return;
  waitingError_.reset();
  report({ConnectionState::Phase::preparing, std::nullopt});
}

void ConnectionBase::cancel() {
  if (ended()) {
    if (cancelReported_) return;
    cancelReported_ = true;
    report({ConnectionState::Phase::cancelled, std::nullopt});
    return;
  }
  if (established() && peerStillListens()) {
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }
  end({ConnectionState::Phase::cancelled, std::nullopt}, NetworkError::posix(ECANCELED));
}

void ConnectionBase::fail(NetworkError error) { end(ConnectionState::failed(error), error); }

void ConnectionBase::abandonAll(const NetworkError& error) {
  for (auto& send : waitingSends_) postSend(std::move(send.completion), error);
  waitingSends_.clear();
  for (auto& mark : sendMarks_) postSend(std::move(mark.second), error);
  sendMarks_.clear();
  for (auto& receive : receives_) postReceive(std::move(receive.completion), std::move(receive.into), false, error);
  receives_.clear();
}

}  // namespace quandrel::net
