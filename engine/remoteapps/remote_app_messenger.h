#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/remoteapps/remote_app_lane.h"
#include "engine/sharedwindows/remote_app_icon.h"
#include "engine/wire/wire_message.h"
#include "runtime/main_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

// The log category of application sharing, both sides.
inline constexpr std::string_view kRemoteAppsLogCategory = "remote-apps";
// The name with which a bare bundle identifier is validated.
inline constexpr std::string_view kRemoteAppValidationName = "App";
// A window list names at most this many windows, and its icon has at most
// this many bytes (so that the list can carry it, RemoteAppIcon).
inline constexpr std::size_t kRemoteAppMaximumListedWindows = 32;
inline constexpr std::size_t kRemoteAppMaximumIconBytes = RemoteAppIcon::kMaximumBytes;

// The send path of application sharing, shared by its sides: every message
// goes out on the lane it rides on, and one that cannot reach an open
// channel is reported once (`onUndelivered`) and never retried.
//
// Threads: `send` on the main queue; `onUndelivered` runs on the main queue.
//
// Lifetime: made with `make`; a send's completion holds it weakly.
class RemoteAppMessenger : public std::enable_shared_from_this<RemoteAppMessenger> {
public:
  static std::shared_ptr<RemoteAppMessenger> make(RemoteAppLane& lane, MainQueue& mainQueue);

  // A message to `peer` whose channel was not open when it went.
  std::function<void(const Uuid& peer)> onUndelivered;

  void send(WireMessage message, const Uuid& peer);
  // A reply about a session: `kind` with `lease` = `session`, nothing else.
  static WireMessage reply(WireCommand kind, const std::optional<Uuid>& session);

  RemoteAppLane& lane() { return lane_; }

private:
  RemoteAppMessenger(RemoteAppLane& lane, MainQueue& mainQueue) : lane_(lane), mainQueue_(mainQueue) {}

  RemoteAppLane& lane_;
  MainQueue& mainQueue_;
};

}  // namespace quandrel
