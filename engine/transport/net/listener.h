#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/transport/net/connection.h"
#include "engine/transport/network_error.h"

namespace quandrel::net {

// Accepts secure channels on one port. Belongs to the serial queue it was
// made for: every method is called there and every handler runs there,
// always posted (never from inside the method that caused it).
//
// States (ConnectionState, network_error.h), each reported at most once:
//   setup      made, not started (never reported);
//   ready      bound and accepting; `port()` is known;
//   waiting    binding is refused for now (access denied); retried about
//              every second;
//   failed     binding or accepting failed for good (port in use, ...);
//   cancelled  cancel() was called. Final.
//
// Cancelling a listener stops it accepting; connections it already handed
// out are not affected (a datagram listener's socket stays open for them
// until the last one ends).
class Listener {
public:
  using StateHandler = std::function<void(const ConnectionState& state)>;
  // A new connection in the setup state: the handshake begins only when the
  // receiver calls start(). A receiver that does not want it cancels it (or
  // drops it). Without a handler, new connections are cancelled at once.
  using NewConnectionHandler = std::function<void(std::shared_ptr<Connection> connection)>;

  virtual ~Listener() = default;

  virtual void setStateHandler(StateHandler handler) = 0;
  virtual void setNewConnectionHandler(NewConnectionHandler handler) = 0;
  virtual ConnectionState state() const = 0;
  // Binds and starts accepting. Only the first call counts.
  virtual void start() = 0;
  // Stops accepting and releases the port; further calls do nothing.
  virtual void cancel() = 0;
  // The bound port (the system's choice when 0 was asked for) from ready on.
  virtual std::optional<std::uint16_t> port() const = 0;
};

}  // namespace quandrel::net
