#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/point.h"
#include "core/topology.h"
#include "engine/input/input_source_shortcuts.h"
#include "engine/pointer/captured_held_input.h"
#include "engine/pointer/cursor_ownership.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/pointer/native_workspace_pointer_capture_entry.h"
#include "engine/pointer/source_key_repeat.h"
#include "engine/pointer/workspace_edge_activation.h"
#include "engine/pointer/workspace_pointer_return.h"
#include "engine/pointer/workspace_pointer_capture.h"
#include "engine/pointer/workspace_pointer_target.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "platform/cursor_presentation.h"
#include "platform/input_tap.h"
#include "platform/native_event.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// The controlling machine's view of its own mouse and keyboard while pointer
// crossing is on. It watches every input event through an InputTap, knows
// this machine's displays and the peers around them (a Topology), and for
// each event decides whether it stays here, starts an entry into a peer, or
// goes to the peer that has the pointer. It sends nothing itself: it reports
// through the callbacks of WorkspacePointerCapture, which the controller
// turns into wire messages.
//
// Threads: all pointer state lives on the thread of the capture's tap loop
// (the tap thread; the host queue when `runOn` named one): its event handler, its timers (the 0.1 s tick, key
// repeat) and the work other threads post there (`update`, `enterDesktop`,
// `confirmEntry`, `cancelHandoff`, `setSystemCursorPresentation`). `start`, `stop` and `setLayoutSyncPeers`
// may be called from any thread. Callbacks run on the tap thread; the
// controller moves their work to its own queue. On X11 a tap cannot let one
// event through and keep the next, so the tap swallows (grabs) exactly while
// an entry is pending or a peer has the pointer: input made then never
// reaches this machine's windows.
//
// Lifetime: made with `make` (shared); work posted to the tap and its timers
// hold the capture weakly. A stopped capture is not started again.
class NativeWorkspacePointerCapture final : public WorkspacePointerCapture,
                                            public std::enable_shared_from_this<NativeWorkspacePointerCapture> {
public:
  using Chord = InputSourceShortcuts::Chord;
  using NativeEvent = platform::NativeEvent;

  // Event-handling constants, in the system's flag and key numbering.
  static constexpr std::uint64_t kDesktopChordMask = 0x1E0000;   // shift, control, option, command
  static constexpr std::uint64_t kEmergencyMask = 0x1C0000;      // control, option, command, all required
  static constexpr std::uint16_t kEmergencyKey = platform::VirtualKey::kEscape;
  static constexpr double kEdgeInset = 1.0;                      // points
  static constexpr double kReturnHoldOff = 0.1;                  // seconds without crossings after a return
  static constexpr double kTickInterval = 0.1;                   // seconds

  // What the capture asks of this machine besides the tap. Each query is
  // called on the tap thread and must return at once.
  struct Environment {
    // Whether a key or button is physically down; both unset: the tap's
    // input state is asked.
    std::function<bool(std::uint16_t key)> localKeyIsDown;
    std::function<bool(std::uint8_t button)> localButtonIsDown;
    // The chords of the desktop shortcuts, which stay on this machine; unset: none.
    std::function<std::vector<Chord>()> desktopShortcutChords;
    // A desktop shortcut's chord pressed (true) while a peer has the pointer,
    // and later its release (false), whatever has the pointer then. The
    // capture holds the keyboard for the peer meanwhile, so that this
    // platform's hot keys do not see the chord. Tap thread; unset: not told.
    std::function<void(const Chord& chord, bool pressed)> desktopShortcutHeld;
    // The input-source switching chords; default: InputSourceShortcuts::shared().
    std::function<std::vector<Chord>()> inputSourceChords;
    // Another application holds the keyboard. Asked at start and at every
    // tick, which then stops the capture; events pass untouched meanwhile.
    // Unset: never.
    std::function<bool()> secureInputEnabled;
    // Source key repeat timing (the display server's delay and interval);
    // unset: the standard 25/60 s and 6/60 s.
    std::optional<SourceKeyRepeat> keyRepeat;
    // Where returns are recorded; none: not recorded. Must outlive the capture.
    DiagnosticRecorder* recorder = nullptr;
    // Escape pressed while a peer has the pointer (with any modifiers but
    // the emergency chord): true when it ended the remote screen shown here
    // (it must only post that work), and the key, down and up, is then kept
    // from the peer. Unset or false: Escape goes to the peer.
    std::function<bool()> viewEscape;
  };

  // The validated arrangement a capture works on.
  struct Layout {
    DisplayPacket source;
    std::vector<LocalWorkspaceDisplay> localDisplays;
    std::vector<DevicePlacement> occupiedPlacements;
    std::map<std::string, WorkspacePointerTarget> targetByID;
    Topology topology;
  };

  // The arrangement for a source display, targets, local displays and
  // occupied cells; nothing for an invalid source display, no targets, a
  // target display of impossible geometry, a peer listed twice or a grid the
  // Topology refuses (two tiles on one cell). No display list means one
  // display "local" with the source's bounds.
  static std::optional<Layout> layout(const DisplayPacket& source, const std::vector<WorkspacePointerTarget>& targets,
                                      std::vector<LocalWorkspaceDisplay> localDisplays,
                                      const std::vector<DevicePlacement>& occupiedPlacements);

  // A capture that runs its own loop of `tap` and owns `cursorOwnership`;
  // nothing when `layout` refuses the configuration or a service is missing.
  static std::shared_ptr<NativeWorkspacePointerCapture> make(const DisplayPacket& source,
                                                             const std::vector<WorkspacePointerTarget>& targets,
                                                             const std::vector<LocalWorkspaceDisplay>& localDisplays,
                                                             const std::vector<DevicePlacement>& occupied,
                                                             std::shared_ptr<platform::InputTap> tap,
                                                             std::unique_ptr<CursorOwnership> cursorOwnership,
                                                             Environment environment);

  // The controller's factory on this machine's services: each capture runs
  // its own loop of `tap` and owns a CursorOwnership over `presentation`
  // (Operations::system). Every capture gets a copy of `environment`.
  static WorkspacePointerCaptureFactory factory(std::shared_ptr<platform::InputTap> tap,
                                                std::shared_ptr<platform::CursorPresentation> presentation,
                                                Environment environment);

  ~NativeWorkspacePointerCapture() override;

  // WorkspacePointerCapture. `runOn` starts the tap's loop on the host.
  void runOn(std::shared_ptr<ExclusiveEngineQueue> host) override { loopHost_ = std::move(host); }
  void connect(Callbacks callbacks) override;
  void start(std::function<void(bool started)> completion) override;
  void stop() override;
  void update(std::vector<WorkspacePointerTarget> targets, std::optional<DisplayPacket> source,
              std::optional<std::vector<LocalWorkspaceDisplay>> localDisplays,
              std::optional<std::vector<DevicePlacement>> occupiedPlacements) override;
  void setLayoutSyncPeers(std::set<Uuid> peers) override;
  DisplayPacket source() const override;
  void confirmEntry(const Uuid& peer, const Uuid& token) override;
  void enterDesktop(const Uuid& peer, Point point, std::function<void(bool started)> completion) override;
  void cancelHandoff(std::optional<Point> point, std::function<void()> completion) override;
  void setSystemCursorPresentation(const Uuid& peer, bool visible) override;

private:
  struct Routing;
  // What a pointer motion on the active peer leads to.
  enum class Move { returned, mayCross, stays };

  NativeWorkspacePointerCapture(Layout layout, std::shared_ptr<platform::InputTap> tap,
                                std::unique_ptr<CursorOwnership> cursorOwnership, Environment environment);

  // Tap thread: life of the tap (native_workspace_pointer_capture.cpp).
  void tapStarted(bool started, const std::function<void(bool)>& completion);
  void tapEnded(bool lost);
  void reconcileLocal();
  void moveShownCursor(Point point);
  void tick();
  // Tells the tap whether events must carry the pointer's true position:
  // not while a peer has the pointer and its cursor is not shown here,
  // where motion counts by its deltas alone; and whether injected motion
  // matters: only while a peer has the pointer, an entry waits or a peer's
  // cursor is owned here (a machine whose pointer a peer drives then reads
  // no position for each injected move). Called after every event, posted
  // work and timer, so the tap knows before the next event.
  void syncPositionsWanted();
  void scheduleTick();
  void applyConfiguration(Layout candidate);
  void setPendingEntry(std::optional<PendingEntry> entry);
  void updateSwallowing();
  // Runs `work(*this)` on the tap thread while the capture exists; false
  // (and nothing posted) while the tap thread does not run.
  bool post(std::function<void(NativeWorkspacePointerCapture&)> work);

  // Tap thread: entry handshake (native_workspace_pointer_capture_entry.cpp).
  void startEntry(PendingEntry entry);
  bool beginEdgeEntry(const WorkspacePointerTarget& target, const LocalWorkspaceDisplay& display,
                      const EdgeTransition& transition, const NativeEvent& event);
  bool beginPeerEntry(const WorkspacePointerTarget& target, const EdgeTransition& transition,
                      const NativeEvent& event, Point candidate);
  bool beginDesktopEntry(const Uuid& peer, Point at);
  void advancePendingEntry(double now);
  void activatePending(const Uuid& peer, const Uuid& token, double now);

  // Tap thread: ways back, mirroring, key repeat (native_workspace_pointer_capture_return.cpp).
  void edgeReturn(const WorkspacePointerTarget& target, Point q);
  void restoreLocalCursor(std::optional<Point> returningTo, ReturnReason reason);
  void cancelOnTapThread(std::optional<Point> returningTo);
  void receiveNativePointer(Point location);
  std::optional<Point> mirroredCursorPoint() const;
  void placeMirroredCursor();
  // The loop's clock and timers; tap thread.
  Scheduler& scheduler() const;
  Point returnPoint(Point position, const WorkspacePointerTarget& target) const;
  void recordReturn(const Uuid& peer, ReturnReason reason);
  void clearRemoteHeld();
  void scheduleKeyRepeat();
  void keyRepeatFired();
  void cancelKeyRepeat();
  void runReturnCompletions();

  // Tap thread: event routing (native_workspace_pointer_capture_routing.cpp).
  platform::InputTap::Verdict handle(const NativeEvent& event);
  // Whether `event` is an Escape that ends the remote screen shown here.
  bool takesViewEscape(const NativeEvent& event);
  bool keepsLocalChord(const NativeEvent& event, Routing& routing);
  // Tells `desktopShortcutHeld` of a kept desktop chord's key event;
  // `wasKept`: its key was kept before this event.
  void reportDesktopChord(const NativeEvent& event, bool wasKept);
  platform::InputTap::Verdict handleLocal(const NativeEvent& event);
  platform::InputTap::Verdict handlePending(const NativeEvent& event, const Routing& routing);
  platform::InputTap::Verdict handleRemote(const NativeEvent& event, const Routing& routing);
  Move returnOrCross(const WorkspacePointerTarget& active, Point rp, Point n, Point m, bool free);
  bool tryPeerEntry(const WorkspacePointerTarget& active, const NativeEvent& event, Point rp, Point n, Point m);
  Point remoteCandidate(const WorkspacePointerTarget& active, const NativeEvent& event, Point rp) const;
  void send(const NativeEvent& event, const WorkspacePointerTarget& target);
  bool isRunning() const;
  // The local display whose id is sourceID_, if any.
  std::optional<LocalWorkspaceDisplay> sourceDisplay() const;
  double now() const;

  const Logger logger_{"input-capture"};
  Callbacks callbacks_;
  Environment environment_;
  std::shared_ptr<platform::InputTap> tap_;
  std::unique_ptr<CursorOwnership> cursorOwnership_;
  // Where the tap's loop runs; none: a thread of the tap's own.
  std::shared_ptr<ExclusiveEngineQueue> loopHost_;  // outlives loop_

  // Guards the fields up to the blank line.
  mutable std::mutex lock_;
  bool running_ = false;
  bool started_ = false;   // start was called once
  bool tapReady_ = false;  // the tap thread runs and takes posted work
  std::unique_ptr<platform::InputTap::Loop> loop_;
  std::vector<std::function<void()>> returnCompletions_;
  std::set<Uuid> layoutSyncPeers_;
  std::optional<Uuid> activePeer_;  // mirrors active_, for the layout-sync look-up

  // Tap-thread state.
  DisplayPacket source_;
  std::string sourceID_ = "local";
  Layout layout_;
  std::optional<WorkspacePointerTarget> active_;
  SourceKeyRepeat keyRepeat_;
  std::shared_ptr<WorkItem> keyRepeatTimer_;
  std::shared_ptr<WorkItem> tickTimer_;
  std::optional<Point> remotePoint_;
  std::optional<PendingEntry> pendingEntry_;
  CapturedHeldInput local_;
  CapturedHeldInput remote_;
  InputSourceShortcutRouting languageShortcut_;
  InputSourceShortcutRouting desktopShortcutRouting_;
  // The desktop chords reported pressed through `desktopShortcutHeld`, by
  // key, until their release is reported.
  std::map<std::uint16_t, Chord> heldDesktopChords_;
  double localHandoffSuppressedUntil_ = 0;
  bool secureInput_ = false;  // as the last tick found it
  platform::InputTap::Mode mode_ = platform::InputTap::Mode::observe;
  // An Escape taken by `viewEscape` is down: its key-up is kept too.
  bool viewEscapeDown_ = false;
};

}  // namespace quandrel
