#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/transport/ipv4_address.h"
#include "engine/transport/net/network.h"
#include "runtime/executor.h"
#include "runtime/scheduler.h"

namespace quandrel::net {

class FakeNetwork;

// The shared medium of fake networks: listeners register here by endpoint, so
// a connection made through one FakeNetwork reaches a listener of another.
// Loopback listeners are visible only to the network that made them.
class FakeFabric {
public:
  // What an outgoing connection to an endpoint meets.
  enum class Route {
    normal,  // the listener there, or connection refused when there is none
    silent,  // stays preparing forever (packets vanish)
    waiting, // reports waiting with `error`, then stays there
  };

  void setRoute(const Endpoint& to, Route route, std::optional<NetworkError> error = std::nullopt);

private:
  friend class FakeNetwork;
  friend class FakeConnection;
  friend class FakeListener;
  struct RouteEntry {
    Route route = Route::normal;
    std::optional<NetworkError> error;
  };
  std::map<Endpoint, RouteEntry> routes_;
  // Keyed by endpoint; loopback listeners also by owning network.
  std::map<std::pair<Endpoint, const FakeNetwork*>, std::weak_ptr<class FakeListener>> listeners_;
  std::uint16_t nextPort_ = 50000;
};

// One end of an in-memory secure channel. Everything it reports is posted to
// its network's executor. Test knobs inject states and bytes and inspect sends.
class FakeConnection final : public Connection, public std::enable_shared_from_this<FakeConnection> {
public:
  FakeConnection(FakeNetwork& network, Endpoint remote, SecurityParameters parameters, bool outgoing);
  ~FakeConnection() override;

  Transport transport() const override { return parameters_.transport; }
  Endpoint remoteEndpoint() const override { return remote_; }
  void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
  ConnectionState state() const override { return state_; }
  void start() override;
  void cancel() override;
  void send(Bytes data, SendCompletion completion) override;
  void receive(std::size_t maximumLength, ReceiveCompletion completion) override;
  std::optional<std::uint16_t> negotiatedProtocolVersion() const override;
  std::optional<Bytes> peerCertificate() const override;
  std::vector<std::string> interfaceNames() const override { return {}; }

  // --- test knobs ---
  bool isOutgoing() const { return outgoing_; }
  bool wasStarted() const { return started_; }
  // The connected other end, while both exist.
  std::shared_ptr<FakeConnection> peer() const { return peer_.lock(); }
  // Reports `state` (posted); failed and cancelled end the connection.
  void injectState(ConnectionState state);
  // Bytes (stream) or one datagram that arrive as if the other side sent them.
  void deliver(Bytes data);
  // The other side finished its stream: pending and later receives complete.
  void deliverEnd();
  // Every send made, in order, whether or not it completed.
  const std::vector<Bytes>& sent() const { return sent_; }
  // While held, send completions wait for `completeHeldSends`.
  void holdSends(bool hold) { holdSends_ = hold; }
  std::size_t heldSendCount() const { return heldSends_.size(); }
  void completeHeldSends(std::optional<NetworkError> error = std::nullopt);
  // While set, sends are recorded and complete as usual but never reach the
  // other side (a route that loses everything).
  void dropSends(bool drop) { dropSends_ = drop; }
  // The certificate this side presents (its identity's, unless overridden).
  const Bytes& presentedCertificate() const { return presented_; }

private:
  friend class FakeNetwork;
  friend class FakeListener;

  void post(std::function<void(FakeConnection&)> fn);
  void report(ConnectionState state);
  void finish(ConnectionState state);
  // `peerLeaf`: what the other side presented (nothing on a plain stream).
  void becomeReady(std::optional<Bytes> peerLeaf);
  void arrive(Bytes data);
  void peerEnded();
  void serveReceives();
  void runHandshake();
  // Offers this outgoing connection to the listener at its endpoint.
  void reachListener();
  // A datagram attempt refused by the listener's admission check.
  void askAgainLater();

  FakeNetwork& network_;
  Endpoint remote_;
  SecurityParameters parameters_;
  bool outgoing_;
  Bytes presented_;
  StateHandler stateHandler_;
  ConnectionState state_;
  bool started_ = false;
  // A datagram attempt the admission check refused: when its ClientHello
  // was last sent, and the gap before the next resend.
  std::optional<double> sentAt_;
  double resendGap_ = 1.0;
  bool ready_ = false;
  bool ended_ = false;        // failed or cancelled: no more traffic
  bool peerFinished_ = false; // the other side ended: receives see the end
  std::weak_ptr<FakeConnection> peer_;
  std::optional<Bytes> peerLeaf_;
  std::vector<Bytes> sent_;
  std::deque<Bytes> inbound_;  // stream: pieces; datagram: whole datagrams
  std::vector<Bytes> early_;   // sent before ready, delivered once ready
  std::deque<std::pair<std::size_t, ReceiveCompletion>> receives_;
  bool holdSends_ = false;
  bool dropSends_ = false;
  std::vector<SendCompletion> heldSends_;
};

class FakeListener final : public Listener, public std::enable_shared_from_this<FakeListener> {
public:
  FakeListener(FakeNetwork& network, std::uint16_t port, SecurityParameters parameters, bool loopbackOnly);
  ~FakeListener() override;

  void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
  void setNewConnectionHandler(NewConnectionHandler handler) override { newConnection_ = std::move(handler); }
  ConnectionState state() const override { return state_; }
  void start() override;
  void cancel() override;
  std::optional<std::uint16_t> port() const override;

  // --- test knobs ---
  bool isLoopbackOnly() const { return loopbackOnly_; }
  // Reports `state` (posted); failed and cancelled stop accepting.
  void injectState(ConnectionState state);

private:
  friend class FakeConnection;
  friend class FakeNetwork;
  void report(ConnectionState state);
  void unregister();

  FakeNetwork& network_;
  std::uint16_t requestedPort_;
  std::optional<std::uint16_t> boundPort_;
  SecurityParameters parameters_;
  bool loopbackOnly_;
  StateHandler stateHandler_;
  NewConnectionHandler newConnection_;
  ConnectionState state_;
  std::optional<Endpoint> registered_;
};

// An in-memory Network for engine tests. Every handler and completion of the
// objects it makes is posted to `executor` (the `SerialQueue` arguments are
// ignored), so tests drain that executor to make progress deterministically.
// Handshakes run both sides' verify callbacks with the certificates the sides
// present; both must accept for the channel to become ready. A datagram
// listener's admission check is asked about every arrival; a refused one
// never reaches the listener: its attempt stays preparing and, with a
// `clock`, is asked about again as a real datagram listener and client do
// (DatagramPort): every 0.1 s for a second after each ClientHello, which the
// client resends after 1, 2, 4, ... seconds. Pending handshake limits are not
// modelled. Plain streams need no identity and become ready without any check.
class FakeNetwork final : public Network {
public:
  FakeNetwork(std::shared_ptr<FakeFabric> fabric, IPv4Address localAddress, Executor& executor,
              Scheduler* clock = nullptr);

  std::shared_ptr<Connection> connect(const Endpoint& to, const SecurityParameters& parameters,
                                      SerialQueue& queue) override;
  std::expected<std::shared_ptr<Listener>, NetworkError> listen(std::uint16_t port,
                                                                const SecurityParameters& parameters,
                                                                bool loopbackOnly, SerialQueue& queue) override;

  // --- test knobs ---
  // Present this certificate instead of the identity's, on every later
  // connection of this network (both directions).
  void presentCertificate(std::optional<Bytes> der) { certificateOverride_ = std::move(der); }
  // Report this negotiated version instead of the transport's own.
  void negotiateVersion(std::optional<std::uint16_t> version) { versionOverride_ = version; }
  // While held, handshakes of connections this network opens wait for
  // `releaseHandshakes` (accepted ends stay pending).
  void holdHandshakes(bool hold) { holdHandshakes_ = hold; }
  void releaseHandshakes();
  // With a clock: connections this network accepts finish their handshake
  // `seconds` after the dialling end (as in TLS 1.3, where the client is
  // done half a round trip first); 0, the default: the accepting end first.
  void acceptAfter(double seconds) { acceptedLag_ = seconds; }
  // Fail listeners made from now on: `listen` returns `error`.
  void refuseListen(std::optional<NetworkError> error) { listenError_ = std::move(error); }
  // Every connection this network made or accepted, oldest first.
  std::vector<std::shared_ptr<FakeConnection>> connections() const;
  std::vector<std::shared_ptr<FakeConnection>> outgoing() const;
  std::vector<std::shared_ptr<FakeListener>> listeners() const;
  const IPv4Address& localAddress() const { return localAddress_; }
  Executor& executor() { return executor_; }

private:
  friend class FakeConnection;
  friend class FakeListener;

  std::shared_ptr<FakeFabric> fabric_;
  IPv4Address localAddress_;
  Executor& executor_;
  Scheduler* clock_;
  std::optional<Bytes> certificateOverride_;
  std::optional<std::uint16_t> versionOverride_;
  std::optional<NetworkError> listenError_;
  bool holdHandshakes_ = false;
  std::vector<std::weak_ptr<FakeConnection>> heldHandshakes_;
  double acceptedLag_ = 0;
  // Kept alive for inspection for the network's lifetime.
  std::vector<std::shared_ptr<FakeConnection>> connections_;
  std::vector<std::shared_ptr<FakeListener>> listeners_;
};

}  // namespace quandrel::net
