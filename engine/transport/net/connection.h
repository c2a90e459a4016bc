#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/transport/net/endpoint.h"
#include "engine/transport/net/security_parameters.h"
#include "engine/transport/network_error.h"
#include "runtime/bytes.h"

namespace quandrel::net {

// One channel to another device (secure, unless it is a plain stream),
// outgoing (`Network::connect`) or accepted by a `Listener`. Shared by
// `std::shared_ptr`; its identity is the object's address.
//
// Threading: a connection belongs to the serial queue it was made for. Every
// method must be called on that queue, and every handler and completion runs
// there. When the queue's context has an exclusive section (IoSection), every
// handler runs in it, and a method may also be called on another thread
// inside that section. Handlers and completions are never called from inside the method
// that caused them: they are posted to the queue first (a datagram connection
// completes a waiting receive straight from its socket's handler, where no
// call of the owner is under way), so a caller never re-enters its own code.
//
// States (ConnectionState, network_error.h), reported to the state handler in
// this order (waiting, and preparing after it, may repeat when the route
// changes its refusal; every other state comes at most once):
//   setup      made, not started (never reported);
//   preparing  start() was called: connecting and then the handshake;
//   waiting    (outgoing only) the network refuses the route for now
//              (unreachable network or host, access denied); the attempt is
//              retried about every second until it gets through or is cancelled;
//              a later success reports preparing again, then ready;
//   ready      the handshake finished and the other side's certificate was
//              accepted by the verify callback (a TLS 1.3 client finishes
//              before the server has judged the client's certificate: a
//              refusal then arrives as failed after ready); a plain stream
//              is ready once its TCP connection is;
//   failed     with the error that ended it: a socket error (posix), a refused
//              handshake or protocol error (tls), anything else (other);
//   cancelled  cancel() was called (also after failed). Final.
// After failed or cancelled the connection never sends or receives again.
//
// Every send and receive completion is called exactly once: normally when the
// operation is done, otherwise with an error when the connection fails, is
// cancelled or is destroyed first.
//
// Destroying the last reference cancels the connection quietly: pending
// completions still get their error, the state handler is not called again.
class Connection {
public:
  using StateHandler = std::function<void(const ConnectionState& state)>;
  // No error: the bytes were handed to the network (written to the socket).
  using SendCompletion = std::function<void(std::optional<NetworkError> error)>;
  // `content` holds what arrived (see receive); `isComplete` is true when the
  // other side has finished and nothing more will ever arrive; `error` is set
  // when the receive could not be completed (then no more will arrive either).
  using ReceiveCompletion = std::function<void(Bytes content, bool isComplete, std::optional<NetworkError> error)>;

  virtual ~Connection() = default;

  virtual Transport transport() const = 0;
  // The other side: the endpoint connected to, or the address an accepted
  // connection came from.
  virtual Endpoint remoteEndpoint() const = 0;

  // Replaces the state handler; an empty function clears it. A state already
  // posted but not yet delivered goes to the handler set at delivery time.
  virtual void setStateHandler(StateHandler handler) = 0;
  // The latest state (setup before start).
  virtual ConnectionState state() const = 0;
  // Begins connecting (outgoing) or the handshake (accepted). Only the first
  // call counts.
  virtual void start() = 0;
  // Ends the connection: reports cancelled, completes pending operations with
  // an error (operation cancelled) and tells the other side (close_notify; a
  // plain stream closes its TCP connection).
  // Further calls do nothing.
  virtual void cancel() = 0;

  // Sends `data`. Stream: the bytes join the stream in call order. Datagram:
  // `data` becomes exactly one datagram of 1 to 16384 bytes (one DTLS
  // record); other sizes complete with EMSGSIZE and leave the connection as
  // it is. Sends made before ready wait for the handshake.
  virtual void send(Bytes data, SendCompletion completion) = 0;
  // Receives what arrives next. Stream: at least 1 and at most
  // `maximumLength` bytes (`maximumLength` 0 counts as 1); when the other side
  // closes its stream, an empty content with `isComplete`. Datagram: exactly
  // one whole datagram, `maximumLength` not applied; when the other side ends
  // the association (close_notify), an error. Receives are served in call
  // order. Receives made before ready wait for the handshake.
  virtual void receive(std::size_t maximumLength, ReceiveCompletion completion) = 0;
  // Like receive, but what arrives is appended to `buffer`, and the completion
  // gets `buffer` back as its content with those bytes at its end (at least 1
  // and at most `maximumLength` on a stream): a receiver collecting a long
  // message passes the message's own buffer, so that the bytes need not be
  // copied into it. At the stream's end or with an error, `buffer` comes back
  // as it was given. Served in call order together with receive. This
  // default receives and appends; a stream channel that can put the bytes
  // straight into `buffer` overrides it.
  virtual void receiveInto(Bytes buffer, std::size_t maximumLength, ReceiveCompletion completion) {
    receive(maximumLength, [buffer = std::move(buffer), completion = std::move(completion)](
                               Bytes content, bool isComplete, std::optional<NetworkError> error) mutable {
      buffer.insert(buffer.end(), content.begin(), content.end());
      if (completion) completion(std::move(buffer), isComplete, std::move(error));
    });
  }

  // The negotiated protocol version once ready (kTls13Version or
  // kDtls12Version); nothing before, and never for a plain stream.
  virtual std::optional<std::uint16_t> negotiatedProtocolVersion() const = 0;
  // The other side's leaf certificate (DER) once ready; nothing before, and
  // never for a plain stream.
  virtual std::optional<Bytes> peerCertificate() const = 0;
  // An accepted connection has had the other side's second flight (its
  // certificate, not refused so far): no mere copy of a ClientHello, which
  // anyone can send with a forged source, gets this far. Stays true once
  // ready, which its owner may learn only later; false before, once ended,
  // and for a plain stream.
  virtual bool handshakeProgressed() const { return false; }
  // Names of the local network interfaces the connection's traffic uses, once
  // it has a local address; empty when not known (and for loopback).
  virtual std::vector<std::string> interfaceNames() const = 0;
};

}  // namespace quandrel::net
