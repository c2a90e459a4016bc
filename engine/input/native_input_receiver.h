#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/control_lease.h"
#include "core/desktop_departure_policy.h"
#include "engine/input/keyboard_layout_delivery_state.h"
#include "engine/input/keyboard_layout_selection_ticket.h"
#include "engine/wire/wire_message.h"
#include "platform/cursor_control.h"
#include "platform/event_poster.h"
#include "platform/permission_probe.h"
#include "runtime/engine.h"
#include "runtime/exclusive_engine_queue.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"

namespace quandrel {

// The controlled machine's end of a shared keyboard and pointer. A
// controlling peer asks for a lease (`begin`); while the lease lives, the
// peer's numbered route messages ("controlInput", "controlHeartbeat",
// "controlDeactivate") wait in one ordered work list and are applied one at
// a time: checked against the peer's connection epoch and lease, turned into
// system events and posted. A watchdog revokes a lease at its deadline,
// 0.75 s after its last accepted message while its peer is the active
// controller, and 10 s after it for a workspace peer whose pointer is
// elsewhere (its controller's heartbeats slow down to one every 4 s while
// nothing is under way); posting that is no longer permitted revokes a lease
// at its next message (each one asks) or at the latest at that deadline.
// The watchdog sleeps until the earliest deadline rather than ticking, so an
// idle route costs no wake-ups of its own. Whenever a lease ends every key
// and button its controller still holds is lifted by posting the matching up
// events.
//
// Threads: every operation returns at once and does its work on the
// receiver queue (kQueueLabel), in the order of the calls; the callbacks
// arrive on the main queue, except `onLayoutResult` and the per-message
// callbacks of `receive`, which are called on the receiver queue and must
// not block. `receive` and `receiveMotionBatch` may be called from any
// thread: while the receiver queue is idle and nothing waits on it, they
// apply the message on the calling thread, exclusively with the queue's
// work (ExclusiveEngineQueue), so "on the receiver queue" above includes
// that section. Nothing the receiver does waits for another thread's queue,
// so any thread may be the one that applies.
//
// Lifetime: an engine (runtime/engine.h). When the owner's handle goes,
// the watchdog and every pending check stop and nothing more is posted or
// reported; held input is not lifted then (the owner calls `stop` first
// when it wants that).
class NativeInputReceiver : public Engine<NativeInputReceiver> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.input-receiver";
  static constexpr std::string_view kLogCategory = "input-receiver";
  // Seconds a lease lives after its grant or its last accepted message.
  static constexpr double kLeaseTimeout = 0.75;
  // Seconds a workspace lease lives after its last accepted message while
  // its peer is not the active controller (nothing of it is held here).
  static constexpr double kRestingLeaseTimeout = 10;
  // Route messages that may wait; one more empties the list.
  static constexpr std::size_t kMaximumOrderedWork = 512;
  static constexpr std::size_t kMinimumMotionBatch = 2;
  static constexpr std::size_t kMaximumMotionBatch = 128;
  // Entry verification: first check, later checks, last attempt number,
  // tolerance in points.
  static constexpr double kFirstEntryCheck = 0.004;
  static constexpr double kNextEntryCheck = 0.012;
  static constexpr int kLastEntryAttempt = 2;
  static constexpr double kEntryTolerance = 3;
  // How long a layout selection request stays wanted.
  static constexpr double kLayoutSelectionLifetime = 0.5;

  // Selects the local keyboard layout for a controller's layout `id`: may
  // run anywhere, must consult `stillWanted` before selecting (and report
  // failure without selecting when it answers false) and must call
  // `completion(applied)` exactly once, or the ordered work stays paused.
  using LayoutSelection = std::function<void(const std::string& id, std::function<bool()> stillWanted,
                                             std::function<void(bool)> completion)>;

  struct Services {
    // Makes the receiver queue (kQueueLabel), with its clock and timers.
    EngineQueueFactory makeQueue;
    MainQueue& mainQueue;
    // References outlive the receiver.
    platform::EventPoster& poster;
    // Asked before every lease decision and every applied message:
    // trusted and permitted to post events.
    platform::PermissionProbe& permissions;
    platform::CursorControl& cursor;
    // None: every selection fails (reported as not applied).
    LayoutSelection selectLayout;
    // The window-scoped instance (input aimed at a shared window): drags are
    // posted only while their button is held, and scrolls keep their own
    // position.
    bool windowScopedInput = false;
  };

  // Set once with `setCallbacks`, right after `make` and before any other call.
  struct Callbacks {
    // Main queue: a workspace peer's entry arrived and the peer is not yet
    // the active controller.
    std::function<void(const Uuid& peer)> onWorkspaceEntered;
    // Main queue, right after `onWorkspaceEntered`: the entry proceeds once
    // the owner calls the continuation, which it must do exactly once. None:
    // it proceeds at once.
    std::function<void(std::function<void()> continuation)> beforeWorkspaceEntry;
    // Main queue: the workspace controller's pointer left this machine.
    std::function<void(const Uuid& peer, DesktopDeparturePolicy)> onWorkspaceDeparted;
    std::function<void(const Uuid& peer, DesktopDeparturePolicy)> onDeparturePolicyChanged;
    // Main queue: the lease `lease` of `peer` ended (revoked or replaced).
    std::function<void(const Uuid& peer, const Uuid& lease)> onLeaseEnded;
    // Main queue: held input was lifted.
    std::function<void()> onEnded;
    // Main queue: a pointer event of `peer` was posted under `lease`.
    std::function<void(const Uuid& peer, const Uuid& lease)> onPointerApplied;
    // Receiver queue: a layout selection for `peer` finished.
    std::function<void(const Uuid& peer, const Uuid& lease, bool applied)> onLayoutResult;
  };

  // Per-message reports of `receive`, called on the receiver queue.
  using HeartbeatAccepted = std::function<void()>;
  using EntryAccepted = std::function<void(const Uuid& entry)>;
  // Milliseconds the message waited on this machine, and spent applying it.
  using InputApplied = std::function<void(double queueMS, double applyMS)>;

  static std::shared_ptr<NativeInputReceiver> make(Services services);

  void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

  // Replaces the peers allowed to control this machine; revokes the leases
  // of every other peer.
  void setAuthorization(std::set<Uuid> peers);
  // A connection to `peer` became ready: its lease (from an earlier
  // connection) is revoked, then `epoch` is recorded.
  void connected(const Uuid& peer, const Uuid& epoch);
  // Forgets the peer's epoch, then revokes its lease.
  void disconnected(const Uuid& peer);
  // Asks for lease `id`. Granted when the epoch is the peer's current one,
  // posting is permitted, the peer is authorized and, for a non-workspace
  // lease, no other peer is the active controller. `completion(granted)`
  // runs on the main queue.
  void begin(const Uuid& peer, const Uuid& epoch, const Uuid& id, bool workspace, DesktopDeparturePolicy departure,
             std::function<void(bool)> completion);
  // Queues one route message for its turn. Any thread.
  void receive(const Uuid& peer, WireMessage message, HeartbeatAccepted heartbeatAccepted = nullptr,
               EntryAccepted entryAccepted = nullptr, InputApplied inputApplied = nullptr);
  // Queues 2 to 128 consecutive compatible pointer moves to be applied as
  // one posted event with summed deltas. False (nothing done) for any other
  // list; the caller then hands the messages over one by one. Any thread.
  bool receiveMotionBatch(const Uuid& peer, std::vector<WireMessage> messages);
  // Replaces the departure policy of a current, authorized workspace lease.
  void setDeparturePolicy(DesktopDeparturePolicy policy, const Uuid& peer, const Uuid& epoch, const Uuid& lease);
  // Ends the lease when epoch and lease match; `completion` runs on the
  // receiver queue in every case.
  void end(const Uuid& peer, const Uuid& epoch, const Uuid& id, std::function<void()> completion = nullptr);
  // Lifts the active controller's held input and makes no peer active; its
  // lease stays. `completion` runs on the receiver queue.
  void releaseActiveInput(std::function<void()> completion = nullptr);
  // Revokes every lease and forgets authorization (and the epochs unless
  // `preservingConnections`). Runs in order with the other operations.
  void stop(bool preservingConnections);
  // The local layout changed: nothing to do on the controlled side.
  void localLayoutChanged() {}

private:
  friend class Engine<NativeInputReceiver>;

  // The arguments of applying one route message.
  struct Application {
    Uuid peer;
    WireMessage message;
    bool timed = false;
    double receivedAt = 0;  // uptime seconds, 0 when not timed
    HeartbeatAccepted heartbeatAccepted;
    EntryAccepted entryAccepted;
    InputApplied inputApplied;
    // When set, the built event is handed here instead of being posted.
    std::function<void(const platform::NativeEvent&)> motionOverride;
  };

  // One entry verification, carried from check to check.
  struct EntryCheck {
    Uuid peer;
    Uuid epoch;
    Uuid lease;
    Uuid token;
    Uuid generation;
    platform::NativeEvent event;
    int attempt = 0;
    EntryAccepted accepted;
  };

  struct OrderedItem {
    Uuid peer;
    std::function<void(NativeInputReceiver&)> run;
  };

  NativeInputReceiver(Services services, std::unique_ptr<EngineQueue> queue, ExclusiveEngineQueue& exclusive);
  void releaseOnQueue();
  // Runs `work` on the calling thread when the queue is idle and nothing
  // waits on it, else queues it: in order with everything queued before.
  // From the receiver's own work it always queues.
  void runHereOrQueue(std::function<void(NativeInputReceiver&)> work);

  // Lease bookkeeping (native_input_receiver.cpp).
  void beginOnQueue(const Uuid& peer, const Uuid& epoch, const Uuid& id, bool workspace,
                    DesktopDeparturePolicy departure, std::function<void(bool)> completion);
  bool grant(const Uuid& peer, const Uuid& id, bool workspace, DesktopDeparturePolicy departure);
  void revoke(const Uuid& peer);
  void liftHeldInput(std::set<OwnedInput> held);
  void releaseActiveInputOnQueue();
  void startWatchdogIfNeeded();
  // The instant from which `peer`'s `lease` counts as expired.
  double expiry(const Uuid& peer, const ControlLease& lease) const;
  void watchdogTick();
  bool accessCheck();
  void post(platform::NativeEvent event);
  bool epochMatches(const Uuid& peer, const std::optional<Uuid>& epoch) const;
  bool leaseMatches(const Uuid& peer, const std::optional<Uuid>& lease) const;
  // Whether the peer's lease would accept the message now (a copy is asked).
  bool wouldAccept(const Uuid& peer, const WireMessage& message);

  // The ordered work list (native_input_receiver.cpp).
  void enqueue(const Uuid& peer, std::function<void(NativeInputReceiver&)> run);
  void drain();
  void runRouteMessage(Application application);

  // Application of one message (native_input_application.cpp).
  void apply(const Application& application);
  void applyInput(const Application& application, ControlLease& lease, double applyStart);
  bool activate(const Uuid& peer, const WireMessage& message);
  bool keepHeldInput(ControlLease& lease, const InputPacket& packet);
  void place(platform::NativeEvent& event, const InputPacket& packet);
  void deactivate(const Uuid& peer, ControlLease& lease);
  void takeHeldInput(const Uuid& peer);
  void applyMotionBatch(const Uuid& peer, const std::vector<WireMessage>& messages);

  // Entries, departure and layouts (native_input_entry.cpp).
  bool isCurrentWorkspaceEntry(const Uuid& peer, const WireMessage& message);
  void verifyEntry(EntryCheck check);
  void checkEntry(EntryCheck check);
  void setDeparturePolicyOnQueue(DesktopDeparturePolicy policy, const Uuid& peer, const Uuid& epoch,
                                 const Uuid& lease);
  void withKeyboardLayout(const Uuid& peer, const WireMessage& message, std::function<void()> work);
  bool shouldSelectLayout(const Uuid& peer, const WireMessage& message, const std::string& id);
  void finishLayoutSelection(const Uuid& peer, const WireMessage& message, const std::string& id,
                             std::uint64_t generation, bool applied, std::function<void()> work);

  ExclusiveEngineQueue& exclusive_;  // the engine's queue
  Services services_;
  Callbacks callbacks_;
  Logger logger_{std::string(kLogCategory)};

  std::map<Uuid, ControlLease> leases_;
  std::set<Uuid> workspacePeers_;
  std::map<Uuid, DesktopDeparturePolicy> departurePolicies_;
  std::optional<Uuid> activeController_;
  std::set<Uuid> authorized_;
  std::map<Uuid, Uuid> epochs_;
  std::shared_ptr<WorkItem> timer_;
  double watchdogDeadline_ = 0;  // when `timer_` fires
  std::uint64_t flags_ = 0;
  platform::NativePoint location_;
  std::optional<Uuid> pendingEntryVerification_;
  std::deque<OrderedItem> orderedWork_;
  bool selectingLayout_ = false;
  KeyboardLayoutDeliveryState layoutDelivery_;
  std::optional<std::pair<Uuid, std::shared_ptr<KeyboardLayoutSelectionTicket>>> layoutSelection_;
  std::uint64_t layoutOwnershipGeneration_ = 0;
};

}  // namespace quandrel
