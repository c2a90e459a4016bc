#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/uuid.h"

namespace quandrel {

// Keeps the messages of one connection in their order while they take two
// ways from a coordinator's lane queue to where they are handled: by way of
// the coordinator's queue, behind the lane's ready report (while the peer's
// epoch may not be recorded yet), or straight from the lane's queue to a
// worker of its own (the paste engine's queue). A message may go straight
// only once its connection's epoch is recorded and none of that
// connection's messages is still on its way by the coordinator's queue; each
// one that takes that way carries a ticket until it is handled or dropped.
//
// Threads: any; `enter` for one connection is called from one thread at a
// time (the lane's queue), in the messages' order.
class LaneIntakeOrder {
public:
  // Held by a message on its way by the coordinator's queue; its last copy going
  // (handled, dropped or never run) lets later messages go straight again.
  class Ticket {
  public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

  private:
    friend class LaneIntakeOrder;
    struct State;
    Ticket(std::shared_ptr<State> state, std::pair<Uuid, Uuid> connection);
    std::shared_ptr<State> state_;
    std::pair<Uuid, Uuid> connection_;
  };

  LaneIntakeOrder();

  // Null when the message of `peer` under `epoch` may go straight:
  // `recorded()` (asked only when nothing of the connection is on its
  // way) says the epoch is recorded. Otherwise the ticket it carries.
  std::shared_ptr<Ticket> enter(const Uuid& peer, const Uuid& epoch, const std::function<bool()>& recorded);

  // Messages of the connection on their way by the coordinator's queue (tests).
  std::size_t onTheirWay(const Uuid& peer, const Uuid& epoch) const;

private:
  std::shared_ptr<Ticket::State> state_;
};

}  // namespace quandrel
