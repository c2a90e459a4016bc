#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/remote_view_frame.h"
#include "engine/clipboard/clipboard_paste_barrier.h"
#include "engine/remoteapps/remote_app_messenger.h"
#include "engine/remoteapps/remote_app_status.h"
#include "engine/sharedwindows/shared_app_keyboard_layout_state.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "engine/wire/records/remote_application.h"
#include "engine/wire/records/remote_application_window.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/wire_message.h"
#include "platform/input_sources.h"
#include "runtime/bytes.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// The viewing machine's side of application sharing: it asks peers for
// their catalogues and for the window lists of the applications opened
// here, with a time-out, and takes only the answers to its latest requests;
// it watches windows of those applications (streams from the peer, their
// frames and acknowledgements, resizing), and forwards the person's input
// into the watched window that holds the keyboard focus. The router
// (RemoteApplicationCoordinator) hands it the peers' results.
//
// Threads: everything on the main queue; the scheduler's timers must fire
// on the main queue. Callbacks run on the main queue.
//
// Lifetime: made with `make`; timers and completions hold it weakly.
class RemoteApplicationClient : public std::enable_shared_from_this<RemoteApplicationClient> {
public:
  static constexpr std::string_view kValidationName = kRemoteAppValidationName;
  static constexpr std::size_t kMaximumOpenApplications = 8;
  static constexpr double kReplyTimeout = 5.0;
  static constexpr std::size_t kMaximumCatalogue = 128;
  static constexpr std::size_t kMaximumListedWindows = kRemoteAppMaximumListedWindows;
  static constexpr std::size_t kMaximumIconBytes = kRemoteAppMaximumIconBytes;
  // At most this many windows are watched here.
  static constexpr std::size_t kMaximumWatchedWindows = 8;
  // Input messages held until the peer grants the focus, and the heartbeat
  // period of a granted focus.
  static constexpr std::size_t kMaximumPendingInput = 64;
  static constexpr double kInputHeartbeatInterval = 0.2;

  struct Services {
    // The send path; outlives the client.
    RemoteAppMessenger& messenger;
    MainQueue& mainQueue;
    // Uptime and timers that fire on the main queue.
    Scheduler& scheduler;
    // This machine's keyboard layouts, watched for as long as the client
    // lives (the watch must call back on the main queue): a change of the
    // current layout alone reaches the focused peer at once in a heartbeat.
    // None: the layout goes only with keys and through `keyboardLayout`.
    // Outlives the client.
    platform::InputSources* layouts = nullptr;
  };

  static std::shared_ptr<RemoteApplicationClient> make(Services services);
  ~RemoteApplicationClient();
  RemoteApplicationClient(const RemoteApplicationClient&) = delete;
  RemoteApplicationClient& operator=(const RemoteApplicationClient&) = delete;

  // --- callbacks (main queue), set once after `make` ---
  // A peer's catalogue arrived (applications it offers, generated viewers
  // left out), for the latest request; repeated whenever the peer resends.
  std::function<void(const Uuid& peer, const std::vector<RemoteApplication>& applications)> onCatalogue;
  // A peer's window list of an application opened there, for the latest
  // request; `icon`: PNG of at most 64 KiB, else absent.
  std::function<void(const Uuid& peer, const std::string& bundle, const std::vector<RemoteApplicationWindow>& windows,
                     const std::optional<Bytes>& icon)>
      onWindows;
  // Something the person should learn about a peer (of either side).
  std::function<void(const Uuid& peer, RemoteAppStatus status)> onStatus;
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
  // Keyboard focus of a watched window was granted by the peer (true), or
  // was lost or refused (false). Repeated `focus` of a granted window
  // reports true again.
  std::function<void(const Uuid& peer, std::uint32_t window, bool granted)> onFocus;
  // The pointer shape the peer shows over a watched window (after the
  // person's pointer input into it).
  std::function<void(const Uuid& peer, std::uint32_t window, const RemoteCursorAppearance& appearance)> onCursor;
  // Hands this machine's clipboard to `peer` before a paste typed into one
  // of its windows (see setPasteSharingPeers); `completion` must run exactly
  // once, on any thread, with true when the peer has it. None: such a paste
  // fails and the focus is given up.
  std::function<void(const Uuid& peer, std::function<void(bool ready)> completion)> prepareClipboardPaste;

  // --- requests ---
  // Asks the peer for its catalogue; answered through onCatalogue, or after
  // 5 s without an answer through onStatus(noAnswer).
  void requestCatalogue(const Uuid& peer);
  // Opens the peer's application `bundle`: asks for its window list
  // (`activate`: the peer brings it forward); at most eight open.
  void open(const std::string& bundle, const Uuid& peer, bool activate);
  // Whether `open` of the application would be served now: it is open
  // already, or fewer than eight are.
  bool wouldOpen(const std::string& bundle, const Uuid& peer) const;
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

  // --- keyboard focus and input of watched windows ---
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
  // isPasteKeyPress) to a paste-sharing peer waits until the clipboard has
  // reached it. Anything else is dropped.
  void input(const InputPacket& packet, std::uint32_t window, const Uuid& peer,
             const std::optional<std::string>& layout);
  // This machine's keyboard layout id (absent or invalid: the last valid one
  // stays) and the peers that follow it; a change is sent to the focused
  // peer at once (a heartbeat, which carries the id to a following peer).
  void keyboardLayout(const std::optional<std::string>& layout, std::set<Uuid> enabledFor);
  // The peers that take this machine's clipboard only right before a paste
  // (prepareClipboardPaste).
  void setPasteSharingPeers(std::set<Uuid> peers);

  // --- the peers' results, handed on by the router ---
  void receiveCatalogue(const Uuid& peer, const WireMessage& message);
  void receiveWindows(const Uuid& peer, const WireMessage& message);
  void receiveDenied(const Uuid& peer, const WireMessage& message);
  // The sharing peer ended a watched window ("appEnd").
  void receiveEnd(const Uuid& peer, const WireMessage& message);
  // The sharing peer could not show a watched window ("appUnavailable").
  void receiveUnavailable(const Uuid& peer, const WireMessage& message);
  void receiveResizeResult(const Uuid& peer, const WireMessage& message);
  void receiveFocused(const Uuid& peer, const WireMessage& message);
  // "appBlurred" (`unavailable` false) or "appFocusUnavailable" for the
  // focus asked.
  void receiveFocusLost(const Uuid& peer, const WireMessage& message, bool unavailable);
  void receiveCursor(const Uuid& peer, const WireMessage& message);
  // A window frame from the peer.
  void frameArrived(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data);

  // Forgets every request, watched window and list of the peer; a focus on
  // its windows is forgotten without telling it.
  void close(const Uuid& peer);
  // Reports through onStatus.
  void status(const Uuid& peer, RemoteAppStatus status);

  // Tests and diagnostics: the tables as they are now.
  struct Inspection {
    std::map<Uuid, Uuid> catalogRequests;
    std::map<Uuid, std::set<std::string>> requested;
    std::map<Uuid, std::map<std::string, Uuid>> appRequests;
    std::map<Uuid, std::map<std::uint32_t, RemoteApplicationWindow>> windows;
    // The peer and window of each watched session.
    std::map<Uuid, std::pair<Uuid, RemoteApplicationWindow>> incoming;
    // The focused window's peer, window, session and last sequence; the
    // session the peer granted; held input messages.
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
  // A window watched here.
  struct Watched {
    Uuid peer;
    RemoteApplicationWindow window;
  };

  explicit RemoteApplicationClient(Services services) : services_(std::move(services)) {}
  void send(WireMessage message, const Uuid& peer) { services_.messenger.send(std::move(message), peer); }

  // --- requests and replies (client file) ---
  void timeout(const Uuid& peer, const Uuid& token, const std::optional<std::string>& bundle);

  // --- watched windows (watching file) ---
  void acknowledge(const RemoteViewFrame& frame, const Uuid& peer, bool visible, std::optional<std::int64_t> version,
                   std::optional<RemoteViewQuality> quality);
  // The session and window number of a message's watched window from `peer`.
  std::optional<std::pair<Uuid, std::uint32_t>> watchedSession(const Uuid& peer, const WireMessage& message) const;

  // --- focus and input forwarding (forwarding file) ---
  void dropFocus(bool tell);
  void sendPreparedInput(const InputPacket& packet, std::uint32_t window, const Uuid& peer,
                         const std::optional<std::string>& layout);
  void sendOrQueueInput(WireMessage message, const Uuid& peer);
  void sendInputHeartbeat();
  void watchKeyboardLayout();
  void scheduleInputHeartbeat();
  void inputHeartbeatTick();

  Services services_;
  Logger logger_{std::string(kRemoteAppsLogCategory)};
  std::map<Uuid, Uuid> catalogRequests_;
  std::set<Uuid> answeredCatalogues_;
  std::map<Uuid, std::set<std::string>> requested_;
  std::map<Uuid, std::map<std::string, Uuid>> appRequests_;
  std::map<Uuid, std::set<std::string>> answeredApps_;
  std::map<Uuid, std::map<std::uint32_t, RemoteApplicationWindow>> windows_;
  std::map<Uuid, Watched> watched_;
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
};

}  // namespace quandrel
