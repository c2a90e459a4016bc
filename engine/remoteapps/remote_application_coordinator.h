#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "engine/remoteapps/remote_app_lane.h"
#include "engine/remoteapps/remote_app_messenger.h"
#include "engine/remoteapps/remote_app_request_pacer.h"
#include "engine/remoteapps/remote_application_client.h"
#include "engine/remoteapps/remote_application_host.h"
#include "engine/remoteapps/remote_application_input_host.h"
#include "engine/remoteapps/shared_app_cursor_ownership.h"
#include "engine/remoteapps/window_frame_source.h"
#include "engine/video/shared_window_diagnostics.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/wire_message.h"
#include "platform/input_sources.h"
#include "platform/running_applications.h"
#include "platform/window_access.h"
#include "runtime/executor.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

class NativeInputReceiver;

// Application sharing on this machine, in both roles at once: the router
// between the remote view lane and the three sides. As the sharing machine
// the host (RemoteApplicationHost) answers a peer's requests for the
// catalogue, window lists and window streams, and its input host
// (RemoteApplicationInputHost) grants a viewer the keyboard and pointer of a
// streamed window and posts its input; as the viewing machine the client
// (RemoteApplicationClient) asks peers for all of it and forwards the
// person's input.
//
// It opens no lane of its own: it rides on the remote view lane
// (RemoteAppLane), on which it installs the hooks once, handing every "app"
// message (its epoch checked against the one recorded for its sender's
// connection) to the side whose command it is, every window frame (sequence
// with bit 63 set) to the client and every application input packet to the
// input host. A peer's catalogue and window-list requests are coalesced and
// paced on the way (RemoteAppRequestPacer), so that no peer's requests hold
// back the rest of the program. The owner reports the lane's connections (`connected`,
// `disconnected`) and the peers' rights (`authorize`) here; the sides'
// operations and callbacks are reached through `host`, `inputHost` and
// `client`.
//
// Threads: everything on the main queue. The hooks run on the lane's queue
// and only classify and post (input to the input path, the rest to the main
// queue); the sides say where else they work.
//
// Lifetime: made with `make`; hooks hold it weakly. Owners call `stop`
// before letting go.
class RemoteApplicationCoordinator : public std::enable_shared_from_this<RemoteApplicationCoordinator> {
public:
  static constexpr double kRescanInterval = RemoteApplicationHost::kRescanInterval;
  static constexpr std::uint64_t kApplicationFrameBit = RemoteApplicationHost::kApplicationFrameBit;

  struct Services {
    // The lane every message travels on; outlives the coordinator.
    RemoteAppLane& lane;
    MainQueue& mainQueue;
    // Uptime and timers that fire on the main queue.
    Scheduler& scheduler;
    // Where the window inventory reads the display server; outlives the
    // coordinator.
    Executor& inventoryQueue;
    // As RemoteApplicationHost::Services.
    std::shared_ptr<platform::WindowAccess> windows;
    std::shared_ptr<platform::RunningApplications> applications;
    std::int32_t ownProcess = 0;
    WindowSourceFactory makeWindowSource;
    // As RemoteApplicationInputHost::Services.
    std::function<std::shared_ptr<NativeInputReceiver>()> makeInputReceiver;
    std::function<std::optional<RemoteCursorAppearance>(const std::optional<RemoteCursorAppearance>& previous)>
        sampleCursor;
    // A serial queue of its own where a viewer's input is checked against
    // the real window and handed to the receiver; none: the inventory
    // queue. Outlives the coordinator.
    Executor* inputValidationQueue = nullptr;
    SharedWindowDiagnostics* diagnostics = nullptr;
    std::function<std::shared_ptr<SharedAppCursorPresentation>()> makeCursorPresentation;
    // As RemoteApplicationClient::Services.
    platform::InputSources* layouts = nullptr;
  };

  static std::shared_ptr<RemoteApplicationCoordinator> make(Services services);
  ~RemoteApplicationCoordinator();
  RemoteApplicationCoordinator(const RemoteApplicationCoordinator&) = delete;
  RemoteApplicationCoordinator& operator=(const RemoteApplicationCoordinator&) = delete;

  // Everything of the peer was closed (main queue).
  std::function<void(const Uuid& peer)> onClosed;

  RemoteApplicationHost& host() { return *host_; }
  RemoteApplicationInputHost& inputHost() { return *inputHost_; }
  RemoteApplicationClient& client() { return *client_; }

  // Who may view this machine's shared applications (`screen`) and operate
  // them (`input`); see RemoteApplicationHost::authorize.
  void authorize(std::set<Uuid> screen, std::set<Uuid> input);
  // The peer's view lane connected with this epoch: it starts afresh.
  void connected(const Uuid& peer, const Uuid& epoch);
  // The peer's view lane closed.
  void disconnected(const Uuid& peer);
  // Forgets every request, watch, stream and list of the peer on both sides
  // and tells onClosed.
  void close(const Uuid& peer);
  // Ends application sharing with every connected peer; inventories under
  // way drop their results. The coordinator stays usable.
  void stop();

private:
  explicit RemoteApplicationCoordinator(Services services);
  void installHooks();
  // One message of the family, its epoch checked, to the side it is for.
  void receive(const Uuid& peer, const WireMessage& message);
  // Answers the peer's next catalogue or window-list request that is due.
  void answerRequest(const Uuid& peer);

  MainQueue& mainQueue_;
  Scheduler& scheduler_;
  std::shared_ptr<RemoteAppRequestPacer> pacer_ = std::make_shared<RemoteAppRequestPacer>();
  std::shared_ptr<RemoteAppMessenger> messenger_;
  std::shared_ptr<RemoteApplicationHost> host_;
  std::shared_ptr<RemoteApplicationInputHost> inputHost_;
  std::shared_ptr<RemoteApplicationClient> client_;
};

}  // namespace quandrel
