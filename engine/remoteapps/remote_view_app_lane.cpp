#include "engine/remoteapps/remote_view_app_lane.h"

#include "engine/sharedwindows/remote_app_icon.h"

namespace quandrel {

// A window list with the largest icon fits one message of this lane.
static_assert(RemoteAppIcon::kMessageLimit == PeerTransport::kJsonPayloadLimit);

void RemoteViewAppLane::install(Hooks hooks) {
  auto view = view_.lock();
  if (!view) return;
  view->onApplicationMessage = std::move(hooks.message);
  view->onApplicationFrame = std::move(hooks.frame);
  view->onApplicationInput = std::move(hooks.input);
}

void RemoteViewAppLane::send(WireMessage message, const Uuid& peer, std::function<void(bool sent)> completion) {
  auto view = view_.lock();
  if (!view) {
    if (completion) completion(false);
    return;
  }
  view->transport().send(std::move(message), peer, std::move(completion));
}

void RemoteViewAppLane::sendFrame(Bytes record, const Uuid& peer, std::function<void(bool sent)> completion) {
  auto view = view_.lock();
  if (!view) {
    if (completion) completion(false);
    return;
  }
  view->transport().sendBinary(std::move(record), peer, std::move(completion));
}

void RemoteViewAppLane::sendInput(WireMessage message, const Uuid& peer) {
  if (auto view = view_.lock()) view->transport().sendApplicationInput(std::move(message), peer);
}

}  // namespace quandrel
