#include "engine/remoteapps/remote_app_messenger.h"

namespace quandrel {

std::shared_ptr<RemoteAppMessenger> RemoteAppMessenger::make(RemoteAppLane& lane, MainQueue& mainQueue) {
  return std::shared_ptr<RemoteAppMessenger>(new RemoteAppMessenger(lane, mainQueue));
}

void RemoteAppMessenger::send(WireMessage message, const Uuid& peer) {
  const std::weak_ptr<RemoteAppMessenger> weak = weak_from_this();
  MainQueue& main = mainQueue_;
  lane_.send(std::move(message), peer, [weak, peer, &main](bool sent) {
    if (sent) return;
    main.async([weak, peer] {
      auto self = weak.lock();
      if (self && self->onUndelivered) self->onUndelivered(peer);
    });
  });
}

WireMessage RemoteAppMessenger::reply(WireCommand kind, const std::optional<Uuid>& session) {
  WireMessage message(kind);
  message.lease = session;
  return message;
}

}  // namespace quandrel
