#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/remoteapps/shared_window_input_router.h"
#include "engine/video/shared_window_diagnostics.h"
#include "engine/wire/records/remote_application_window.h"
#include "engine/wire/wire_message.h"
#include "runtime/main_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

class NativeInputReceiver;

// The way a focused viewer's numbered input ("controlInput",
// "controlHeartbeat") takes on the sharing machine, off the main queue: from
// the view lane's queue through the input router's check on its worker
// straight to the input receiver, so that a key never waits behind the
// program's other work. What it needs to know of the focus is a copy the
// input host keeps here (`open`, `retarget`, `close`) under a lock; only the
// focus lost to a failed check or a full router (`Services::onRefused`) and
// the diagnostics' stage timings go to the main queue.
//
// Only the focused viewer's input of its current connection for the
// focused session counts; the rest is dropped without a word. A heartbeat
// with no message ahead of it goes to the receiver from the lane's queue at
// once: an idle focus costs no other thread a wake-up.
//
// Threads: `receive` from any thread (the lane's queue); `open`,
// `retarget` and `close` on the main queue; the check and the receiver's
// `receive` on the router's worker; `onRefused` and the diagnostics'
// records are posted to the main queue.
//
// Lifetime: made with `make`; queued steps hold it weakly.
class SharedWindowInputPath : public std::enable_shared_from_this<SharedWindowInputPath> {
public:
  // The posting of a viewer's input is timed for the diagnostics at most
  // this often per peer.
  static constexpr double kNativeTimingInterval = 0.1;

  // Why input lost the focus.
  enum class Refusal {
    // kLimit messages were waiting for their check.
    routerFull,
    // A message failed its check or its age limit.
    checkFailed,
  };

  // The focus input goes to: the viewer's peer, its connection and session,
  // this grant of it, the window as last read and the receiver that posts
  // (its owner's; input waiting for its check never keeps it).
  struct Focus {
    Uuid peer;
    Uuid epoch;
    Uuid session;
    Uuid grant;
    RemoteApplicationWindow window;
    std::weak_ptr<NativeInputReceiver> receiver;
  };

  struct Services {
    std::shared_ptr<SharedWindowInputRouter> router;
    MainQueue& mainQueue;
    // Uptime seconds, read on any thread.
    std::function<double()> now;
    // Where the stage timings of a viewer's input go while the diagnostics
    // report has armed that peer (recorded on the main queue); none:
    // nowhere.
    SharedWindowDiagnostics* diagnostics = nullptr;
    // Input of the focus `grant` failed (main queue).
    std::function<void(const Uuid& grant, Refusal refusal)> onRefused;
  };

  static std::shared_ptr<SharedWindowInputPath> make(Services services);

  // Input goes to `focus` from now on; every message still being checked is
  // dropped.
  void open(Focus focus);
  // The focused window was read again.
  void retarget(const Uuid& session, const RemoteApplicationWindow& window);
  // No input goes anywhere; every message still being checked is dropped.
  void close();
  // One message from `peer`'s view lane.
  void receive(const Uuid& peer, const WireMessage& message);

private:
  explicit SharedWindowInputPath(Services services) : services_(std::move(services)) {}
  std::optional<Focus> focus() const;
  bool isGrant(const Uuid& grant) const;
  SharedWindowInputRouter::Timing timing(const Uuid& peer, const Uuid& generation) const;
  // On the router's worker.
  void deliver(const Focus& focus, std::optional<WireMessage> message, std::optional<Uuid> diagnosed);
  void refuse(const Uuid& grant, Refusal refusal) const;

  Services services_;
  mutable std::mutex mutex_;
  std::optional<Focus> focus_;
  // The router's worker only.
  std::map<Uuid, double> lastTimedAt_;
};

}  // namespace quandrel
