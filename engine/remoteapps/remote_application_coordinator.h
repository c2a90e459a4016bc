#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clipboard/clipboard_paste_barrier.h"
#include "engine/remoteapps/native_app_windows.h"
#include "engine/remoteapps/remote_app_lane.h"
#include "engine/remoteapps/remote_app_status.h"
#include "engine/remoteapps/shared_app_cursor_ownership.h"
#include "engine/remoteapps/shared_window_input_router.h"
#include "engine/remoteapps/window_frame_source.h"
#include "engine/sharedwindows/shared_app_keyboard_layout_state.h"
#include "engine/sharedwindows/shared_inventory.h"
#include "engine/sharedwindows/stream_progress_watchdog.h"
#include "engine/video/shared_window_diagnostics.h"
#include "engine/wire/records/input_packet.h"
#include "engine/wire/records/remote_application.h"
#include "engine/wire/records/remote_application_window.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/wire_message.h"
#include "platform/input_sources.h"
#include "platform/running_applications.h"
#include "platform/window_access.h"
#include "runtime/bytes.h"
#include "runtime/executor.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

class NativeInputReceiver;

// Application sharing on this machine, in both roles at once. As the
// sharing machine it answers a peer's "which applications may I use"
// (the catalogue, sent again whenever an application starts or quits) and
// "which windows does this application show" (the window inventory, listed
// again every second while watched and sent when it changed). As the
// viewing machine it asks peers for both, with a time-out, and takes only
// the answers to its latest requests.
//
// It opens no lane of its own: it rides on the remote view lane
// (RemoteAppLane), whose hooks hand it every "app" message, every window
// frame (sequence with bit 63 set) and every application input packet; the
// owner reports the lane's connections (`connected`, `disconnected`). Every
// message of the family counts only when its epoch is the one recorded for
// its sender's connection.
//
// Without a window manager (or without the platform's window services) the
// sharing side answers every request as refused ("appDenied").
//
// Threads: everything on the main queue. The hooks run on the lane's queue
// and only classify and post; the window inventory reads the display server
// on the inventory queue (`Services::inventoryQueue`) and comes back to the
// main queue; the scheduler's timers must fire on the main queue. Callbacks
// run on the main queue.
//
// Lifetime: made with `make`; hooks, timers and completions hold it weakly.
// Owners call `stop` before letting go.
class RemoteApplicationCoordinator : public std::enable_shared_from_this<RemoteApplicationCoordinator> {
public:
  static constexpr std::string_view kLogCategory = "remote-apps";
  // Sharing side.
  static constexpr std::size_t kMaximumWatched = 16;
  static constexpr double kRescanInterval = 1.0;
  static constexpr std::size_t kMaximumListedWindows = 32;
  // An icon is left out when the window list would grow beyond this many
  // bytes in its JSON form.
  static constexpr std::size_t kLargestWindowListMessage = 65280;
  // Viewing side.
  static constexpr std::size_t kMaximumOpenApplications = 8;
  static constexpr double kReplyTimeout = 5.0;
  // Input messages held until the peer grants the focus, and the heartbeat
  // period of a granted focus.
  static constexpr std::size_t kMaximumPendingInput = 64;
  static constexpr double kInputHeartbeatInterval = 0.2;
  // Sharing side: the pointer shape is read this long after pointer input
  // was posted.
  static constexpr double kCursorSampleDelay = 0.012;
  // The posting of a viewer's input is timed for the diagnostics at most
  // this often per peer.
  static constexpr double kNativeTimingInterval = 0.1;
  static constexpr std::size_t kMaximumCatalogue = 128;
  static constexpr std::size_t kMaximumIconBytes = 65536;
  // At most this many windows stream from this machine (all peers), and at
  // most this many are watched here.
  static constexpr std::size_t kMaximumStreams = 8;
  static constexpr std::size_t kMaximumWatchedWindows = 8;
  // A stream whose sent frame stays unacknowledged this long is ended.
  static constexpr double kStallTimeout = 5.0;
  // A resized window is read again this long after the size change.
  static constexpr double kResizeSettleDelay = 0.02;
  // Window frames carry this bit in their sequence; screen frames never do.
  static constexpr std::uint64_t kApplicationFrameBit = std::uint64_t{1} << 63;
  // The name with which a bare bundle identifier is validated.
  static constexpr std::string_view kValidationName = "App";
  // The `appVersion` of a catalogue.
  static constexpr std::int64_t kCatalogueVersion = 1;

  struct Services {
    // The lane every message travels on; outlives the coordinator.
    RemoteAppLane& lane;
    MainQueue& mainQueue;
    // Uptime and timers that fire on the main queue.
    Scheduler& scheduler;
    // Where the window inventory reads the display server; outlives the
    // coordinator.
    Executor& inventoryQueue;
    // The windows and applications of this machine; none: this machine
    // shares no applications. `applications` delivers its notices on the
    // main queue.
    std::shared_ptr<platform::WindowAccess> windows;
    std::shared_ptr<platform::RunningApplications> applications;
    // This process, whose windows are never offered (but see the test
    // fixture title).
    std::int32_t ownProcess = 0;
    // Makes the capture source of a window stream; none: this machine
    // streams no window (every request is refused).
    WindowSourceFactory makeWindowSource;
    // Makes the window-scoped input receiver (made with `windowScopedInput`)
    // that posts a viewer's input into shared windows; called once, at the
    // first focus a viewer is granted. The coordinator sets its callbacks.
    // None: no viewer is granted the focus ("appFocusUnavailable").
    std::function<std::shared_ptr<NativeInputReceiver>()> makeInputReceiver;
    // The pointer shape shown now, unless unchanged since `previous`
    // (RemoteCursorAppearance of RemoteCursorCapture); main queue. None: no
    // shape is sent to a viewer.
    std::function<std::optional<RemoteCursorAppearance>(const std::optional<RemoteCursorAppearance>& previous)>
        sampleCursor;
    // A serial queue where a viewer's input is checked against the real
    // window; none: the inventory queue. Outlives the coordinator.
    Executor* inputValidationQueue = nullptr;
    // Where the stage timings of a viewer's input go while the diagnostics
    // report has armed that peer; none: nowhere.
    SharedWindowDiagnostics* diagnostics = nullptr;
    // Makes what hides this machine's pointer while a viewer holds the focus
    // of a shared window; called once, at the first focus granted. None:
    // the pointer stays shown.
    std::function<std::shared_ptr<SharedAppCursorPresentation>()> makeCursorPresentation;
    // Viewing side: this machine's keyboard layouts, watched for as long as
    // the coordinator lives (the watch must call back on the main queue):
    // a change of the current layout alone reaches the focused peer at once
    // in a heartbeat. None: the layout goes only with keys and through
    // `keyboardLayout`. Outlives the coordinator.
    platform::InputSources* layouts = nullptr;
  };

  static std::shared_ptr<RemoteApplicationCoordinator> make(Services services);
  ~RemoteApplicationCoordinator();
  RemoteApplicationCoordinator(const RemoteApplicationCoordinator&) = delete;
  RemoteApplicationCoordinator& operator=(const RemoteApplicationCoordinator&) = delete;

  // --- callbacks (main queue), set once after `make` ---
  // A peer's catalogue arrived (applications it offers, generated viewers
  // left out), for the latest request; repeated whenever the peer resends.
  std::function<void(const Uuid& peer, const std::vector<RemoteApplication>& applications)> onCatalogue;
  // A peer's window list of an application opened there, for the latest
  // request; `icon`: PNG of at most 64 KiB, else absent.
  std::function<void(const Uuid& peer, const std::string& bundle, const std::vector<RemoteApplicationWindow>& windows,
                     const std::optional<Bytes>& icon)>
      onWindows;
  // Something the person should learn about a peer.
  std::function<void(const Uuid& peer, RemoteAppStatus status)> onStatus;
  // Everything of the peer was closed.
  std::function<void(const Uuid& peer)> onClosed;
  // Whether this machine can share its applications changed (a window
  // manager started or went away).
  std::function<void(bool available)> onSharingAvailability;
  // A frame of a window watched here (the window as last listed).
  std::function<void(const Uuid& peer, const RemoteApplicationWindow& window, const RemoteViewFrame& frame,
                     const Bytes& data)>
      onFrame;
  // The outcome of a resize asked with a sequence: the window as the peer
  // read it after the change (absent when it is gone).
  std::function<void(const Uuid& peer, std::uint32_t window, std::uint64_t sequence,
                     const std::optional<RemoteApplicationWindow>& actual, bool succeeded)>
      onResized;
  // A window watched here stopped streaming (the peer ended it or could not
  // show it).
  std::function<void(const Uuid& peer, std::uint32_t window)> onWindowEnded;
  // Whether windows of the peer are streamed without their dialogs and
  // popups; none: with them.
  std::function<bool(const Uuid& peer)> excludeChildWindows;
  // Viewing side: keyboard focus of a watched window was granted by the peer
  // (true), or was lost or refused (false). Repeated `focus` of a granted
  // window reports true again.
  std::function<void(const Uuid& peer, std::uint32_t window, bool granted)> onFocus;
  // Viewing side: the pointer shape the peer shows over a watched window
  // (after the person's pointer input into it).
  std::function<void(const Uuid& peer, std::uint32_t window, const RemoteCursorAppearance& appearance)> onCursor;
  // Sharing side: a viewer on a peer is about to take this machine's
  // keyboard and pointer for a shared window. The owner gives up what this
  // machine's own controllers hold (restores a departed pointer, releases
  // held input) and then calls `proceed` exactly once, from any thread; the
  // focus goes on only then. None: it goes on at once.
  std::function<void(std::function<void()> proceed)> onIncomingFocus;
  // Viewing side: hands this machine's clipboard to `peer` before a paste
  // typed into one of its windows (see setPasteSharingPeers); `completion`
  // must run exactly once, on any thread, with true when the peer has it.
  // None: such a paste fails and the focus is given up.
  std::function<void(const Uuid& peer, std::function<void(bool ready)> completion)> prepareClipboardPaste;

  // Whether this machine can share applications now: it has window services
  // and a window manager runs.
  bool sharingAvailable() const { return available_; }

  // --- peers and rights ---
  // Who may view this machine's shared applications (`screen`) and operate
  // them (`input`). A window list needs both: a peer that lost either right
  // stops being listed at once, and one without the screen right gets no
  // more catalogues.
  void authorize(std::set<Uuid> screen, std::set<Uuid> input);
  // The peer's view lane connected with this epoch: it starts afresh.
  void connected(const Uuid& peer, const Uuid& epoch);
  // The peer's view lane closed.
  void disconnected(const Uuid& peer);
  // Forgets every request, watch and list of the peer and tells onClosed.
  void close(const Uuid& peer);
  // Ends application sharing with every connected peer; inventories under
  // way drop their results. The coordinator stays usable.
  void stop();

  // --- viewing side ---
  // Asks the peer for its catalogue; answered through onCatalogue, or after
  // 5 s without an answer through onStatus(noAnswer).
  void requestCatalogue(const Uuid& peer);
  // Opens the peer's application `bundle`: asks for its window list
  // (`activate`: the peer brings it forward); at most eight open.
  void open(const std::string& bundle, const Uuid& peer, bool activate);
  // Closes the peer's application: every watched window of it ends, and its
  // window list is no longer watched.
  void closeApplication(const std::string& bundle, const Uuid& peer);
  // Starts watching a window of an open application (a stream from the
  // peer); at most eight, one stream per window.
  void viewWindow(const RemoteApplicationWindow& window, const Uuid& peer, RemoteViewQuality quality);
  // Stops watching the window.
  void closeWindow(std::uint32_t window, const Uuid& peer);
  // Asks the peer to give the watched window this size; the outcome comes
  // through onResized when `sequence` is given.
  void resize(std::uint32_t window, const Uuid& peer, const DisplayPacket& size, std::optional<std::uint64_t> sequence);
  // Acknowledges a frame of a watched window that was shown, or that could
  // not be decoded (`codecFailure`) or shown.
  void presented(const RemoteViewFrame& frame, const Uuid& peer);
  void decodingFailed(const RemoteViewFrame& frame, const Uuid& peer, bool codecFailure);

  // --- viewing side: keyboard focus and input of watched windows ---
  // Asks the peer for the keyboard focus of the watched `window` (any other
  // focus is given up first); the answer comes through onFocus. Before the
  // window's first frame the wish is kept and asked for at that frame.
  void focus(std::uint32_t window, const Uuid& peer);
  // Gives up the keyboard focus when it is on `window` (when given) of
  // `peer` (when given); with neither, whichever window holds it. Tells the
  // peer; reports nothing through onFocus.
  void blur(std::optional<std::uint32_t> window, std::optional<Uuid> peer);
  // One event the person made in the viewer window of `window` at `peer`,
  // its point normalised to the window (0 to 1); `layout` is this machine's
  // keyboard layout id with key events (absent otherwise). Forwarded, in
  // order, only while the window holds the focus: held until the peer
  // grants it (at most 64 messages, beyond which the focus is given up and
  // onFocus reports false), and a paste key press (ClipboardPasteBarrier::
  // isPasteKeyPress) to a paste-sharing peer
  // waits until the clipboard has reached it. Anything else is dropped.
  void input(const InputPacket& packet, std::uint32_t window, const Uuid& peer,
             const std::optional<std::string>& layout);
  // This machine's keyboard layout id (absent or invalid: the last valid one
  // stays) and the peers that follow it; a change is sent to the focused
  // peer at once (a heartbeat, which carries the id to a following peer).
  void keyboardLayout(const std::optional<std::string>& layout, std::set<Uuid> enabledFor);
  // The peers that take this machine's clipboard only right before a paste
  // (prepareClipboardPaste).
  void setPasteSharingPeers(std::set<Uuid> peers);

  // --- sharing side: the viewer's focus ---
  // Takes this machine's keyboard and pointer back from the viewer that
  // holds the focus of a shared window, telling it ("appBlurred"); every
  // key and button it held is released before `completion` runs (on any
  // thread; at once when no viewer holds the focus).
  void yieldIncomingInput(std::function<void()> completion);

  // A diagnostic: logs (category "app-window-qa") what this machine's
  // window services report of the application `bundle` (its state and each
  // of its windows), on the inventory queue; only for the applications of
  // kDiagnosedApplications. No part of the program calls it.
  static constexpr std::array<std::string_view, 2> kDiagnosedApplications{"org.gnome.TextEditor", "org.kde.kate"};
  void diagnoseWindowInventory(const std::string& bundle);

  // Tests and diagnostics: the tables as they are now.
  struct Inspection {
    std::map<Uuid, Uuid> epochs;
    std::map<Uuid, Uuid> catalogueWatchers;
    std::map<Uuid, std::map<std::string, Uuid>> watched;
    std::set<std::string> pendingInventories;
    std::map<std::string, Uuid> pendingWindowRestores;
    std::map<Uuid, std::map<std::string, std::vector<RemoteApplicationWindow>>> sentInventories;
    bool rescanning = false;
    std::map<Uuid, Uuid> catalogRequests;
    std::map<Uuid, std::set<std::string>> requested;
    std::map<Uuid, std::map<std::string, Uuid>> appRequests;
    std::map<Uuid, std::map<std::uint32_t, RemoteApplicationWindow>> windows;
    // Sharing side: the window streamed for each session.
    std::map<Uuid, RemoteApplicationWindow> streams;
    // Viewing side: the peer and window of each watched session.
    std::map<Uuid, std::pair<Uuid, RemoteApplicationWindow>> incoming;
    // Sharing side: the peer and session that hold the focus; the input
    // receiver exists.
    std::optional<std::pair<Uuid, Uuid>> focused;
    bool receiving = false;
    // Viewing side: the focused window's peer, window, session and last
    // sequence; the session the peer granted; held input messages.
    struct OutgoingFocus {
      Uuid peer;
      std::uint32_t window = 0;
      Uuid session;
      std::uint64_t sequence = 0;
      friend bool operator==(const OutgoingFocus&, const OutgoingFocus&) = default;
    };
    std::optional<OutgoingFocus> outgoingFocus;
    std::optional<Uuid> grantedFocusSession;
    std::optional<std::pair<Uuid, std::uint32_t>> pendingFocus;
    std::size_t pendingInput = 0;
  };
  Inspection inspect() const;

private:
  friend class RemoteApplicationCoordinatorTestAccess;

  // What a window inventory captured when it began.
  struct InventoryRequest {
    std::string bundle;
    Uuid peer;
    std::optional<Uuid> epoch;
    Uuid token;
    Uuid generation;
    std::string key;
    std::optional<std::string> fixtureTitle;
  };
  // What its capture stage found.
  struct InventoryResult {
    bool contentPresent = false;
    std::vector<RemoteApplicationWindow> windows;
    std::optional<Bytes> icon;
  };
  using WindowSnapshot = std::vector<platform::AccessWindow>;

  // The one-frame-in-flight slot of a stream, shared with the capture
  // source's threads.
  class FrameBudget {
  public:
    bool ready() const;
    // Takes the slot; false when it is taken.
    bool take();
    void release();

  private:
    mutable std::mutex mutex_;
    bool ready_ = true;
  };
  // One window streamed to a viewing peer (main queue, but `budget`).
  struct Stream {
    Uuid peer;
    Uuid session;
    RemoteApplicationWindow window;
    std::shared_ptr<WindowFrameSource> source;
    bool contentRect = false;
    std::uint64_t sequence = 0;
    bool sending = false;
    std::shared_ptr<FrameBudget> budget = std::make_shared<FrameBudget>();
    std::optional<std::uint64_t> awaitingKeyFrame;
    std::optional<std::pair<DisplayPacket, std::optional<std::uint64_t>>> pendingResize;
    bool resizing = false;
    std::shared_ptr<StreamProgressWatchdog> watchdog;
  };
  // What "appStart" asked, carried while its window is read.
  struct StartRequest {
    Uuid peer;
    Uuid session;
    std::optional<Uuid> epoch;
    Uuid generation;
    std::uint32_t window = 0;
    std::string bundle;
    RemoteViewQuality quality = RemoteViewQuality::best;
    bool excludeChildWindows = false;
    bool contentRect = false;
    std::optional<std::string> fixtureTitle;
  };
  // A window watched here.
  struct Incoming {
    Uuid peer;
    RemoteApplicationWindow window;
  };

  explicit RemoteApplicationCoordinator(Services services);
  void installHooks();
  void watchApplications();
  void applicationsChanged(platform::RunningApplications::Notice notice);
  void refreshAvailability();

  // --- the send path and the hooks (coordinator file) ---
  void send(WireMessage message, const Uuid& peer);
  static WireMessage reply(WireCommand kind, const std::optional<Uuid>& session);

  // --- dispatch, sharing side (dispatch file) ---
  void receive(const Uuid& peer, const WireMessage& message);
  void receiveCatalogueRequest(const Uuid& peer, const WireMessage& message);
  void receiveWindowsRequest(const Uuid& peer, const WireMessage& message);
  void receiveUnwatch(const Uuid& peer, const WireMessage& message);
  void receiveStart(const Uuid& peer, const WireMessage& message);
  void deny(const Uuid& peer, const std::optional<Uuid>& session);
  void scheduleRescan();
  void rescan();
  void stopRescanIfIdle();
  static std::string inventoryKey(const Uuid& peer, std::string_view bundle);
  static bool isCandidate(const platform::AccessWindow& window, const std::string& bundle,
                          const std::optional<std::string>& fixtureTitle, std::int32_t ownProcess);
  std::size_t watchedCount() const;
  // Drops the peer's watched applications (and what hangs on them).
  void unwatchAll(const Uuid& peer);

  // --- catalogue and window inventory (inventory file) ---
  void sendRunningCatalogue(const Uuid& peer, const Uuid& token);
  void enumerate(const std::string& bundle, const Uuid& peer, const Uuid& token);
  void inventoryContent(InventoryRequest request, std::optional<WindowSnapshot> content);
  // On the inventory queue.
  static InventoryResult capture(const InventoryRequest& request, const std::optional<WindowSnapshot>& content,
                                 const NativeAppWindows& windows, platform::RunningApplications& applications,
                                 std::int32_t ownProcess);
  void inventoryResult(const InventoryRequest& request, InventoryResult result);
  bool inventoryCurrent(const InventoryRequest& request) const;
  void restore(const InventoryRequest& request, const InventoryResult& result);
  WireMessage windowList(const InventoryRequest& request, const std::vector<RemoteApplicationWindow>& windows,
                         const std::optional<Bytes>& icon) const;

  // --- window streams, sharing side (streams file) ---
  void windowRead(StartRequest request, std::optional<platform::AccessWindow> read);
  bool startCurrent(const StartRequest& request) const;
  void startStream(const StartRequest& request, const platform::AccessWindow& read);
  void frameCaptured(const std::shared_ptr<Stream>& stream, CapturedRemoteFrame frame);
  void frameSent(const std::shared_ptr<Stream>& stream, bool sent);
  bool isCurrent(const std::shared_ptr<Stream>& stream) const;
  void receiveFrameAck(const Uuid& peer, const WireMessage& message);
  void receiveResize(const Uuid& peer, const WireMessage& message);
  void receiveEnd(const Uuid& peer, const WireMessage& message);
  void performResize(const std::shared_ptr<Stream>& stream);
  void resizeDone(const std::weak_ptr<Stream>& weak, std::optional<Uuid> epoch, std::optional<std::uint64_t> sequence,
                  bool succeeded, std::optional<RemoteApplicationWindow> refreshed, double start);
  void stopStream(const Uuid& session);
  // The inventory listed `windows` of `bundle` for `peer`: its streams follow.
  void streamsListed(const Uuid& peer, const std::string& bundle, const std::vector<RemoteApplicationWindow>& windows);
  void stopStreams(const std::function<bool(const Stream&)>& which);

  // --- watched windows, viewing side (watching file) ---
  void frameArrived(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data);
  void acknowledge(const RemoteViewFrame& frame, const Uuid& peer, bool visible, std::optional<std::int64_t> version,
                   std::optional<RemoteViewQuality> quality);
  // The session and window number of a message's watched window from `peer`.
  std::optional<std::pair<Uuid, std::uint32_t>> watchedSession(const Uuid& peer, const WireMessage& message) const;
  void watchedEnded(const Uuid& peer, const WireMessage& message);
  void watchedUnavailable(const Uuid& peer, const WireMessage& message);
  void receiveResizeResult(const Uuid& peer, const WireMessage& message);

  // --- viewing side: requests and replies (viewing file) ---
  void timeout(const Uuid& peer, const Uuid& token, const std::optional<std::string>& bundle);
  void receiveCatalogue(const Uuid& peer, const WireMessage& message);
  void receiveWindows(const Uuid& peer, const WireMessage& message);
  void receiveDenied(const Uuid& peer, const WireMessage& message);
  void status(const Uuid& peer, RemoteAppStatus status);

  // --- sharing side: a viewer's focus and input (incoming file) ---
  void receiveFocusRequest(const Uuid& peer, const WireMessage& message);
  void focusRaised(const Uuid& peer, const Uuid& session, const Uuid& ticket, const std::weak_ptr<Stream>& stream,
                   bool raised);
  void requestLease(const Uuid& peer, const Uuid& session, const Uuid& ticket, const std::weak_ptr<Stream>& stream,
                    const Uuid& epoch);
  void leaseAnswered(const Uuid& peer, const Uuid& session, const Uuid& ticket, const std::weak_ptr<Stream>& stream,
                     bool granted);
  bool focusIntentIs(const Uuid& session, const Uuid& ticket) const;
  bool isStream(const Uuid& session, const std::weak_ptr<Stream>& stream) const;
  void receiveBlurRequest(const Uuid& peer, const WireMessage& message);
  // Ends the viewer's focus without telling it; `cancelIntent`: a focus
  // request under way is dropped too.
  void blurIncoming(bool cancelIntent);
  // Every change of the viewer's focus goes through here: this machine's
  // pointer follows it (hidden while a session holds it).
  void setFocused(std::optional<std::pair<Uuid, Uuid>> focused);
  SharedAppCursorOwnership* cursorOwnership();
  std::shared_ptr<NativeInputReceiver> inputReceiver();
  void receiveInput(const Uuid& peer, const WireMessage& message);
  void deliverInput(const Uuid& peer, std::optional<WireMessage> message, std::optional<Uuid> diagnosed);
  SharedWindowInputRouter::Timing inputTiming(const Uuid& peer, const Uuid& generation) const;
  void leaseEnded(const Uuid& peer, const Uuid& lease);
  void pointerApplied(const Uuid& peer, const Uuid& lease);
  void sampleCursor(const Uuid& peer, const Uuid& lease);
  // The active window changed: the viewer's focus ends unless the shared
  // application is still the active one.
  void activationChanged();
  // The stream `session` ended: its focus and cursor state go.
  void forgetStreamInput(const Uuid& session);

  // --- viewing side: focus and input forwarding (forwarding file) ---
  void dropFocus(bool tell);
  void sendPreparedInput(const InputPacket& packet, std::uint32_t window, const Uuid& peer,
                         const std::optional<std::string>& layout);
  void sendOrQueueInput(WireMessage message, const Uuid& peer);
  void sendInputHeartbeat();
  void watchKeyboardLayout();
  void scheduleInputHeartbeat();
  void inputHeartbeatTick();
  void receiveFocused(const Uuid& peer, const WireMessage& message);
  void receiveFocusLost(const Uuid& peer, const WireMessage& message, bool unavailable);
  void receiveCursor(const Uuid& peer, const WireMessage& message);

  Services services_;
  Logger logger_{std::string(kLogCategory)};
  std::shared_ptr<NativeAppWindows> nativeWindows_;
  std::shared_ptr<SharedInventory<WindowSnapshot>> snapshot_;
  std::unique_ptr<platform::RunningApplications::Watch> applicationsWatch_;
  bool available_ = false;
  // Set only by tests (RemoteApplicationCoordinatorTestAccess): this
  // program's own windows titled exactly so become shareable.
  std::optional<std::string> fixtureTitle_;

  // Both sides.
  std::map<Uuid, Uuid> epochs_;
  Uuid generation_ = Uuid::random();
  // Sharing side.
  std::set<Uuid> allowed_;
  std::set<Uuid> inputAllowed_;
  std::map<Uuid, Uuid> catalogueWatchers_;
  std::map<Uuid, std::map<std::string, Uuid>> watched_;
  std::map<Uuid, std::map<std::string, std::vector<RemoteApplicationWindow>>> sentInventories_;
  std::set<std::string> pendingInventories_;
  std::map<std::string, Uuid> pendingWindowRestores_;
  std::shared_ptr<WorkItem> scanTimer_;
  // Viewing side.
  std::map<Uuid, Uuid> catalogRequests_;
  std::set<Uuid> answeredCatalogues_;
  std::map<Uuid, std::set<std::string>> requested_;
  std::map<Uuid, std::map<std::string, Uuid>> appRequests_;
  std::map<Uuid, std::set<std::string>> answeredApps_;
  std::map<Uuid, std::map<std::uint32_t, RemoteApplicationWindow>> windows_;
  std::map<Uuid, Incoming> incoming_;
  std::set<Uuid> readySessions_;
  std::optional<Inspection::OutgoingFocus> outgoingFocus_;
  std::optional<Uuid> grantedFocusSession_;
  std::optional<std::pair<Uuid, std::uint32_t>> pendingFocus_;
  std::vector<WireMessage> pendingInput_;
  SharedAppKeyboardLayoutState keyboardLayout_;
  std::unique_ptr<platform::InputSources::Watch> layoutWatch_;
  std::shared_ptr<WorkItem> heartbeat_;
  std::shared_ptr<ClipboardPasteBarrier> pasteBarrier_ = std::make_shared<ClipboardPasteBarrier>();
  std::set<Uuid> pasteSharingPeers_;
  // Sharing side.
  std::map<Uuid, std::shared_ptr<Stream>> streams_;
  // The viewer's peer and session whose input is taken, and the focus
  // request under way (session, ticket).
  std::optional<std::pair<Uuid, Uuid>> focused_;
  std::optional<std::pair<Uuid, Uuid>> focusIntent_;
  std::shared_ptr<SharedWindowInputRouter> inputRouter_;
  std::shared_ptr<NativeInputReceiver> receiver_;
  std::shared_ptr<SharedAppCursorOwnership> cursorOwnership_;
  std::map<Uuid, RemoteCursorAppearance> lastSentCursors_;
  std::map<Uuid, std::shared_ptr<WorkItem>> pendingCursorSamples_;
  std::map<Uuid, double> lastDiagnosticInputAt_;
};

}  // namespace quandrel
