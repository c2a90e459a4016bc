#pragma once

#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "engine/transport/net/connection.h"
#include "engine/transport/net/tls_support.h"
#include "runtime/io_section.h"

namespace quandrel::net {

// What the stream and datagram channels share: state reporting, the SSL
// object with its BIO and verifier, and the bookkeeping that makes every
// completion fire exactly once. Lives on one io_context (the queue's) and is
// used only from its thread.
class ConnectionBase : public Connection, public std::enable_shared_from_this<ConnectionBase> {
public:
  ~ConnectionBase() override;

  Transport transport() const override { return transport_; }
  Endpoint remoteEndpoint() const override { return remote_; }
  void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
  ConnectionState state() const override { return state_; }
  std::optional<std::uint16_t> negotiatedProtocolVersion() const override { return version_; }
  std::optional<Bytes> peerCertificate() const override { return peerLeaf_; }
  bool handshakeProgressed() const override;
  // Tells the other side (close_notify) when it can still hear it, then ends
  // the connection as cancelled; after an earlier end it only reports
  // cancelled, once.
  void cancel() override;

protected:
  struct PendingReceive {
    std::size_t maximumLength;
    ReceiveCompletion completion;
    // receiveInto: the bytes go at the end of `into`, which is the content.
    bool appends = false;
    Bytes into;
  };
  struct PendingSend {
    Bytes data;
    SendCompletion completion;
  };

  // `ssl` null means the channel cannot work; start() then reports `setupError`.
  ConnectionBase(asio::io_context& io, Transport transport, Endpoint remote, bssl::UniquePtr<SSL> ssl,
                 std::optional<NetworkError> setupError, VerifyCallback verify);

  bool ended() const { return ended_; }
  bool established() const { return version_.has_value(); }
  // What an operation made after the end completes with: the end's own
  // error, else cancelled.
  NetworkError endedError() const { return endError_.value_or(NetworkError::posix(ECANCELED)); }

  // Sets the state and posts it to the handler current at delivery.
  void report(ConnectionState state);
  // Runs `fn` later on the queue.
  void post(std::function<void()> fn);
  void postSend(SendCompletion completion, std::optional<NetworkError> error);
  // A send that cannot go out yet: after the end it completes as failed,
  // before the handshake it waits in order. True when it was handled so
  // (`data` and `completion` are taken); false: it may go out now.
  bool heldOrRefused(Bytes& data, SendCompletion& completion);
  void postReceive(ReceiveCompletion completion, Bytes content, bool isComplete, std::optional<NetworkError> error);

  // Records the handshake's results and reports ready.
  void markEstablished();
  // Ends the connection once: reports `state`, then completes every pending
  // operation with `error`. Subclasses close their sockets in `closeTransport`.
  void end(ConnectionState state, NetworkError error);
  virtual void closeTransport() = 0;
  // Ends the connection as failed with `error`.
  void fail(NetworkError error);
  // Whether a close_notify can still reach the other side.
  virtual bool peerStillListens() const { return true; }
  // Completes the operations a subclass still holds; called by `end` and the
  // destructor (through `abandonAll`).
  void abandonAll(const NetworkError& error);

  // Start bookkeeping shared by both kinds: false when the call must do no
  // more (already started, or the setup error was reported).
  bool beginStart();

  // Opening the route failed with `error`. A refused route (unreachable, not
  // permitted) reports waiting once per reason, calls `reopen` on `self` again
  // after `retryInterval` seconds and gives true; any other error gives false
  // and the caller fails the connection.
  template <typename Self>
  bool waitForRoute(const std::error_code& error, double retryInterval, std::weak_ptr<Self> self,
                    void (Self::*reopen)()) {
    if (!tls::isTransientRouteError(error)) return false;
    const NetworkError reason = tls::posixError(error);
    if (waitingError_ != reason) {
      waitingError_ = reason;
      report(ConnectionState::waiting(reason));
    }
    retryTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(retryInterval)));
    retryTimer_.async_wait(
        IoSection::exclusive(section_, [self = std::move(self), reopen](const std::error_code& timerError) {
          auto strong = self.lock();
          if (!strong || timerError || strong->ended()) return;
          ((*strong).*reopen)();
        }));
    return true;
  }
  // The route is open: a connection that was waiting reports preparing again.
  void routeOpened();

  asio::io_context& io_;
  // The section of io_'s handlers (see IoSection), looked up once.
  const std::shared_ptr<const IoSection::Enter> section_;
  tls::BioChannel bio_;  // declared before ssl_: the SSL object's BIO points here
  VerifyCallback verify_;
  bssl::UniquePtr<SSL> ssl_;
  std::optional<NetworkError> setupError_;

  std::deque<PendingSend> waitingSends_;   // made before the handshake finished
  std::deque<PendingReceive> receives_;
  // Send completions waiting for their bytes to reach the socket.
  std::deque<std::pair<std::uint64_t, SendCompletion>> sendMarks_;
  std::optional<NetworkError> endError_;
  // Retries a refused route; waitingError_ is the reason last reported.
  asio::steady_timer retryTimer_;
  std::optional<NetworkError> waitingError_;

private:
  Transport transport_;
  Endpoint remote_;
  StateHandler stateHandler_;
  ConnectionState state_;
  std::optional<std::uint16_t> version_;
  std::optional<Bytes> peerLeaf_;
  bool started_ = false;
  bool ended_ = false;
  bool cancelReported_ = false;
};

}  // namespace quandrel::net
