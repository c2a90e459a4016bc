// Which peers may use this machine's shared applications, and the teardown
// of everything of a peer when its connection changes or sharing stops.

#include "engine/remoteapps/remote_application_coordinator.h"

#include "engine/input/native_input_receiver.h"

namespace quandrel {

// A peer that lost either right stops being listed at once; one that lost
// the screen right stops getting catalogues.
void RemoteApplicationCoordinator::authorize(std::set<Uuid> screen, std::set<Uuid> input) {
  allowed_ = std::move(screen);
  inputAllowed_ = std::move(input);
  if (focused_ && !inputAllowed_.contains(focused_->first)) blurIncoming(true);
  if (receiver_) receiver_->setAuthorization(inputAllowed_);
  std::vector<Uuid> unlisted;
  for (const auto& [peer, bundles] : watched_) {
    if (!allowed_.contains(peer) || !inputAllowed_.contains(peer)) unlisted.push_back(peer);
  }
  for (const auto& peer : unlisted) unwatchAll(peer);
  stopStreams(
      [&](const Stream& stream) { return !allowed_.contains(stream.peer) || !inputAllowed_.contains(stream.peer); });
  std::erase_if(catalogueWatchers_, [&](const auto& entry) { return !allowed_.contains(entry.first); });
}

void RemoteApplicationCoordinator::connected(const Uuid& peer, const Uuid& epoch) {
  close(peer);
  epochs_[peer] = epoch;
  if (receiver_) receiver_->connected(peer, epoch);
}

void RemoteApplicationCoordinator::disconnected(const Uuid& peer) {
  close(peer);
  epochs_.erase(peer);
  if (receiver_) receiver_->disconnected(peer);
}

// A focus on the peer's windows is forgotten without telling the peer: its
// connection is gone or starts afresh.
void RemoteApplicationCoordinator::close(const Uuid& peer) {
  if ((outgoingFocus_ && outgoingFocus_->peer == peer) || (pendingFocus_ && pendingFocus_->first == peer)) {
    dropFocus(false);
  }
  if (focused_ && focused_->first == peer) blurIncoming(true);
  windows_.erase(peer);
  requested_.erase(peer);
  appRequests_.erase(peer);
  catalogRequests_.erase(peer);
  catalogueWatchers_.erase(peer);
  answeredCatalogues_.erase(peer);
  answeredApps_.erase(peer);
  unwatchAll(peer);
  stopStreams([&](const Stream& stream) { return stream.peer == peer; });
  std::erase_if(incoming_, [&](const auto& entry) {
    if (entry.second.peer != peer) return false;
    readySessions_.erase(entry.first);
    return true;
  });
  if (onClosed) onClosed(peer);
}

void RemoteApplicationCoordinator::stop() {
  generation_ = Uuid::random();
  for (const auto& [peer, epoch] : std::map(epochs_)) {
    close(peer);
    epochs_.erase(peer);
  }
  stopStreams([](const Stream&) { return true; });
  blurIncoming(true);
  if (receiver_) receiver_->stop(false);
  if (scanTimer_) scanTimer_->cancel();
  scanTimer_.reset();
}

}  // namespace quandrel
