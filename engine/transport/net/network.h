#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "engine/transport/net/connection.h"
#include "engine/transport/net/endpoint.h"
#include "engine/transport/net/listener.h"
#include "engine/transport/net/security_parameters.h"
#include "engine/transport/network_error.h"
#include "runtime/serial_queue.h"

namespace quandrel::net {

// Makes connections and listeners, secure or plain as their parameters say
// (security_parameters.h). The objects it returns belong to
// `queue`: they are used only there, all their handlers run there, and they
// are released there before the queue itself is destroyed. Both calls must be
// made on `queue`. A network may serve several queues.
class Network {
public:
  virtual ~Network() = default;

  // An outgoing connection to `to` in the setup state; nothing happens until
  // its start(). Never fails here: problems (bad parameters, unreachable
  // endpoint, refused certificate) are reported through its state handler.
  virtual std::shared_ptr<Connection> connect(const Endpoint& to, const SecurityParameters& parameters,
                                              SerialQueue& queue) = 0;

  // A listener on `port` (0: the system chooses) in the setup state, bound
  // to 127.0.0.1 when `loopbackOnly`, else to every IPv4 address. An error
  // when the parameters cannot be used (a secure kind without identity, or
  // an identity refused by the TLS library); binding problems are reported
  // through its state handler.
  virtual std::expected<std::shared_ptr<Listener>, NetworkError> listen(std::uint16_t port,
                                                                        const SecurityParameters& parameters,
                                                                        bool loopbackOnly, SerialQueue& queue) = 0;
};

}  // namespace quandrel::net
