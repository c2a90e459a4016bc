#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/uuid.h"

namespace quandrel {

// Keeps the paste messages of one connection in their order while they take
// two ways from the lane's queue to the paste engine: by way of the main
// queue, behind the lane's ready report (while the peer's epoch may not be
// recorded yet), or straight to the engine on the lane's queue, which costs
// no thread hop. A message may go straight only once its connection's epoch
// is recorded and none of that connection's messages is still on its way by
// the main queue; each one that takes the main queue carries a ticket until
// it is handled or dropped.
//
// Threads: any; `enter` for one connection is called from one thread at a
// time (the lane's queue), in the messages' order.
class PasteIntakeOrder {
public:
  // Held by a message on its way by the main queue; its last copy going
  // (handled, dropped or never run) lets later messages go straight again.
  class Ticket {
  public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

  private:
    friend class PasteIntakeOrder;
    struct State;
    Ticket(std::shared_ptr<State> state, std::pair<Uuid, Uuid> connection);
    std::shared_ptr<State> state_;
    std::pair<Uuid, Uuid> connection_;
  };

  PasteIntakeOrder();

  // Null when the message of `peer` under `epoch` may go straight to the
  // engine: `recorded()` (asked only when nothing of the connection is on its
  // way) says the epoch is recorded. Otherwise the ticket it carries.
  std::shared_ptr<Ticket> enter(const Uuid& peer, const Uuid& epoch, const std::function<bool()>& recorded);

  // Messages of the connection on their way by the main queue (tests).
  std::size_t onTheirWay(const Uuid& peer, const Uuid& epoch) const;

private:
  std::shared_ptr<Ticket::State> state_;
};

}  // namespace quandrel
