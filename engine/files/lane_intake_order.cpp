#include "engine/files/lane_intake_order.h"

namespace quandrel {

struct LaneIntakeOrder::Ticket::State {
  std::mutex mutex;
  std::map<std::pair<Uuid, Uuid>, std::size_t> onTheirWay;  // (peer, epoch): count
};

LaneIntakeOrder::Ticket::Ticket(std::shared_ptr<State> state, std::pair<Uuid, Uuid> connection)
    : state_(std::move(state)), connection_(connection) {}

LaneIntakeOrder::Ticket::~Ticket() {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->onTheirWay.find(connection_);
  if (found != state_->onTheirWay.end() && --found->second == 0) state_->onTheirWay.erase(found);
}

LaneIntakeOrder::LaneIntakeOrder() : state_(std::make_shared<Ticket::State>()) {}

std::shared_ptr<LaneIntakeOrder::Ticket> LaneIntakeOrder::enter(const Uuid& peer, const Uuid& epoch,
                                                                const std::function<bool()>& recorded) {
  const std::pair connection{peer, epoch};
  std::lock_guard lock(state_->mutex);
  const auto found = state_->onTheirWay.find(connection);
  if (found == state_->onTheirWay.end() && recorded()) return nullptr;
  ++state_->onTheirWay[connection];
  return std::shared_ptr<Ticket>(new Ticket(state_, connection));
}

std::size_t LaneIntakeOrder::onTheirWay(const Uuid& peer, const Uuid& epoch) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->onTheirWay.find({peer, epoch});
  return found == state_->onTheirWay.end() ? 0 : found->second;
}

}  // namespace quandrel
