#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/remoteapps/native_app_windows.h"
#include "engine/wire/records/remote_application_window.h"
#include "engine/wire/wire_message.h"
#include "runtime/executor.h"
#include "runtime/uuid.h"

namespace quandrel {

// The sharing machine's check of a viewer's input for a shared window
// before it is posted. On a serial worker (the display-server reads never
// run on the main queue) each input is checked against the real window: it
// still exists, its point (normalised to the window, 0 to 1) maps into the
// window's frame now (a point beyond it counts only over one of the
// window's own menus or popups, which a viewer shows whole however far they
// reach), keys need the window (or a dialog of its application) to hold
// the keyboard focus, and a press, move, drag or scroll over a
// window of another application (or over none) is noted: such a pointer
// event becomes a "controlHeartbeat" with the same epoch, sequence and
// lease, so the input lease keeps its numbering while nothing lands in
// another window; a button release is never redirected, so no button stays
// held. Input whose application is no longer the active one fails. The
// checked message is handed on from the worker itself, without waiting for
// any other queue.
//
// At most kLimit submissions wait or run; a submission is neither checked
// nor delivered once kMaximumAge seconds old.
//
// Threads: `submit` and `cancelPending` from any thread; the checks,
// `isCurrent`, the completions and the timing on `worker`, in submission
// order.
//
// Lifetime: made with `make`; queued steps hold it weakly and do nothing
// once it is gone.
class SharedWindowInputRouter : public std::enable_shared_from_this<SharedWindowInputRouter> {
public:
  static constexpr std::int64_t kLimit = 64;
  static constexpr double kMaximumAge = 0.25;

  struct Services {
    // A serial queue for the checks; outlives the router.
    Executor& worker;
    // Uptime seconds, read on both queues.
    std::function<double()> now;
    std::shared_ptr<NativeAppWindows> windows;
  };

  // Milliseconds waited before the check, spent checking, and waited
  // afterwards until the completion ran.
  using Timing = std::function<void(double waitMS, double checkMS, double deliveryMS)>;
  // The message to hand to the input receiver, or none: the input failed a
  // check or its age limit.
  using Completion = std::function<void(std::optional<WireMessage> message)>;

  static std::shared_ptr<SharedWindowInputRouter> make(Services services);

  // Accepts `message` for `window` unless kLimit submissions are pending
  // (false: `completion` never runs). `completion` runs once on the worker,
  // never inside `submit`, unless `cancelPending` comes first or
  // `isCurrent` (asked on the worker at delivery) answers false.
  bool submit(WireMessage message, const RemoteApplicationWindow& window, Timing timing,
              std::function<bool()> isCurrent, Completion completion);
  // Every accepted submission ends without its completion; they still
  // count against the limit until their steps have run.
  void cancelPending();
  std::int64_t pending() const;

  // Pointer kinds checked without the keyboard focus, and those whose point
  // must lie over the shared application.
  static bool isFocusExempt(std::uint32_t type);
  static bool isHitTested(std::uint32_t type);
  // `validated` as delivered: a heartbeat in its place when `foreign` (its
  // point lies over another application's window or none) and its kind is
  // hit-tested.
  static WireMessage route(WireMessage validated, bool foreign);
  // `packet`'s point in the screen: within the window's frame, or beyond it
  // (pointer events only, at most four window sizes away); none when it
  // does not map.
  static std::optional<InputPacket> mapInto(const RemoteApplicationWindow& window, const InputPacket& packet);

private:
  // What the check found.
  struct Checked {
    std::optional<WireMessage> message;
    bool frontmost = true;
    bool foreign = false;
  };

  explicit SharedWindowInputRouter(Services services) : services_(std::move(services)) {}
  Checked check(const WireMessage& message, const RemoteApplicationWindow& window) const;
  void deliver(const Uuid& generation, double submitted, double started, double checked, const Timing& timing,
               const std::function<bool()>& isCurrent, const Completion& completion, Checked result);
  bool generationIs(const Uuid& generation) const;
  void finish();

  Services services_;
  mutable std::mutex mutex_;
  Uuid generation_ = Uuid::random();
  std::int64_t pending_ = 0;
};

}  // namespace quandrel
