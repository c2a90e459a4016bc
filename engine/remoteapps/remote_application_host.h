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

#include "engine/remoteapps/native_app_windows.h"
#include "engine/remoteapps/remote_app_messenger.h"
#include "engine/remoteapps/window_frame_source.h"
#include "engine/sharedwindows/shared_inventory.h"
#include "engine/sharedwindows/stream_progress_watchdog.h"
#include "engine/wire/records/remote_application.h"
#include "engine/wire/records/remote_application_window.h"
#include "engine/wire/wire_message.h"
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

// The sharing machine's side of application sharing: who may use this
// machine's applications, the requests a viewing peer makes of them (the
// catalogue, sent again whenever an application starts or quits; the
// window inventory of an application, listed again while watched whenever
// the window services report a change, at most once a second, and sent when
// it changed; a window's stream, its frames and its resizing), and the
// teardown of a peer's part in them. A still desktop costs nothing here. The keyboard and
// pointer a viewer takes of a streamed window are the input host's
// (RemoteApplicationInputHost); the router (RemoteApplicationCoordinator)
// hands each request here.
//
// Without a window manager (or without the platform's window services) every
// request is answered as refused ("appDenied").
//
// Threads: everything on the main queue; the window inventory and the
// window reads of a stream start and of a resize run on the inventory queue
// and come back to the main queue; the scheduler's timers fire on the main
// queue. Callbacks run on the main queue.
//
// Lifetime: made with `make`; timers and completions hold it weakly.
class RemoteApplicationHost : public std::enable_shared_from_this<RemoteApplicationHost> {
public:
  static constexpr std::string_view kLogCategory = kRemoteAppsLogCategory;
  static constexpr std::size_t kMaximumWatched = 16;
  // Watched applications are listed again at most this often: when the
  // window services report a change (kRescanSettle after it, so that one
  // change's reports make one listing), or where they cannot, on this tick.
  static constexpr double kRescanInterval = 1.0;
  static constexpr double kRescanSettle = 0.05;
  static constexpr std::size_t kMaximumListedWindows = kRemoteAppMaximumListedWindows;
  // An icon is left out when the window list would grow beyond this many
  // bytes in its JSON form.
  static constexpr std::size_t kLargestWindowListMessage = 65280;
  static constexpr std::size_t kMaximumIconBytes = kRemoteAppMaximumIconBytes;
  // At most this many windows stream from this machine (all peers).
  static constexpr std::size_t kMaximumStreams = 8;
  // A stream whose sent frame stays unacknowledged this long is ended.
  static constexpr double kStallTimeout = 5.0;
  // A resized window is read again this long after the size change.
  static constexpr double kResizeSettleDelay = 0.02;
  // Window frames carry this bit in their sequence; screen frames never do.
  static constexpr std::uint64_t kApplicationFrameBit = std::uint64_t{1} << 63;
  // The name with which a bare bundle identifier is validated.
  static constexpr std::string_view kValidationName = kRemoteAppValidationName;
  // The `appVersion` of a catalogue.
  static constexpr std::int64_t kCatalogueVersion = 1;

  struct Services {
    // The send path; outlives the host.
    RemoteAppMessenger& messenger;
    MainQueue& mainQueue;
    // Uptime and timers that fire on the main queue.
    Scheduler& scheduler;
    // Where the window inventory reads the display server; outlives the
    // host.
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
  };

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

  static std::shared_ptr<RemoteApplicationHost> make(Services services);
  ~RemoteApplicationHost();
  RemoteApplicationHost(const RemoteApplicationHost&) = delete;
  RemoteApplicationHost& operator=(const RemoteApplicationHost&) = delete;

  // --- callbacks (main queue), set once after `make` ---
  // Whether this machine can share its applications changed (a window
  // manager started or went away).
  std::function<void(bool available)> onSharingAvailability;
  // The stream `session` ended (its input and cursor state go with it).
  std::function<void(const Uuid& session)> onStreamStopped;
  // The window of the stream `session` was read again.
  std::function<void(const Uuid& session, const RemoteApplicationWindow& window)> onStreamWindowChanged;
  // Another application may have become the active one.
  std::function<void()> onActivation;

  // Whether this machine can share applications now: it has window services
  // and a window manager runs.
  bool sharingAvailable() const { return available_; }
  // The windows of this machine; none without window services.
  const std::shared_ptr<NativeAppWindows>& nativeWindows() const { return nativeWindows_; }

  // --- peers and rights ---
  // Who may view this machine's shared applications (`screen`) and operate
  // them (`input`). A window list and a stream need both: a peer that lost
  // either right stops being listed and streamed at once, and one without
  // the screen right gets no more catalogues.
  void authorize(std::set<Uuid> screen, std::set<Uuid> input);
  bool mayOperate(const Uuid& peer) const { return inputAllowed_.contains(peer); }
  const std::set<Uuid>& inputAllowed() const { return inputAllowed_; }
  // The epoch of the peer's current view lane connection; none while it is
  // not connected.
  std::optional<Uuid> epoch(const Uuid& peer) const;
  const std::map<Uuid, Uuid>& epochs() const { return epochs_; }
  void connected(const Uuid& peer, const Uuid& epoch) { epochs_[peer] = epoch; }
  void disconnected(const Uuid& peer) { epochs_.erase(peer); }
  // Forgets every watch and stream of the peer (each stream ends with
  // "appEnd").
  void close(const Uuid& peer);
  // Ends every stream; inventories and stream starts under way drop their
  // results. The host stays usable.
  void stop();

  // --- the requests, handed on by the router ---
  void receiveCatalogueRequest(const Uuid& peer, const WireMessage& message);
  void receiveWindowsRequest(const Uuid& peer, const WireMessage& message);
  void receiveUnwatch(const Uuid& peer, const WireMessage& message);
  void receiveStart(const Uuid& peer, const WireMessage& message);
  void receiveFrameAck(const Uuid& peer, const WireMessage& message);
  void receiveRefresh(const Uuid& peer, const WireMessage& message);
  void receiveResize(const Uuid& peer, const WireMessage& message);
  // The viewer's "appEnd": only the stream's own viewer ends it. False when
  // the session names no stream here (it may be a window watched here).
  bool receiveEnd(const Uuid& peer, const WireMessage& message);
  // Sends "appDenied" with `session`.
  void deny(const Uuid& peer, const std::optional<Uuid>& session);

  // --- streams, for the input host ---
  // The stream of `session`; none when there is none.
  std::shared_ptr<const Stream> stream(const Uuid& session) const;
  // Ends the stream of `session` ("appEnd" to its viewer); nothing for an
  // unknown one.
  void stopStream(const Uuid& session);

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
    // The watched applications are listed again (on the window services'
    // reports, or on a tick).
    bool rescanning = false;
    // The window streamed for each session.
    std::map<Uuid, RemoteApplicationWindow> streams;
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

  explicit RemoteApplicationHost(Services services);
  void watchApplications();
  void applicationsChanged(platform::RunningApplications::Notice notice);
  void refreshAvailability();
  void send(WireMessage message, const Uuid& peer) { services_.messenger.send(std::move(message), peer); }

  // --- watching (requests file) ---
  void scheduleRescan();
  void windowsChanged();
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
  void relist(const InventoryRequest& request);
  // On the inventory queue.
  static InventoryResult capture(const InventoryRequest& request, const std::optional<WindowSnapshot>& content,
                                 const NativeAppWindows& windows, platform::RunningApplications& applications,
                                 std::int32_t ownProcess);
  void inventoryResult(const InventoryRequest& request, InventoryResult result);
  bool inventoryCurrent(const InventoryRequest& request) const;
  void restore(const InventoryRequest& request, const InventoryResult& result);
  WireMessage windowList(const InventoryRequest& request, const std::vector<RemoteApplicationWindow>& windows,
                         const std::optional<Bytes>& icon) const;

  // --- window streams (streams file) ---
  void windowRead(StartRequest request, std::optional<platform::AccessWindow> read);
  bool startCurrent(const StartRequest& request) const;
  void startStream(const StartRequest& request, const platform::AccessWindow& read);
  void frameCaptured(const std::shared_ptr<Stream>& stream, CapturedRemoteFrame frame);
  void frameSent(const std::shared_ptr<Stream>& stream, bool sent);
  bool isCurrent(const std::shared_ptr<Stream>& stream) const;
  void performResize(const std::shared_ptr<Stream>& stream);
  void resizeDone(const std::weak_ptr<Stream>& weak, std::optional<Uuid> epoch, std::optional<std::uint64_t> sequence,
                  bool succeeded, std::optional<RemoteApplicationWindow> refreshed, double start);
  // The inventory listed `windows` of `bundle` for `peer`: its streams follow.
  void streamsListed(const Uuid& peer, const std::string& bundle, const std::vector<RemoteApplicationWindow>& windows);
  void stopStreams(const std::function<bool(const Stream&)>& which);
  // A window the peer streams on its own (a dialog) is left out of the
  // pictures of the peer's other windows of the application, so that it
  // shows once.
  void showChildWindowsOnce(const Uuid& peer);

  Services services_;
  Logger logger_{std::string(kLogCategory)};
  std::shared_ptr<NativeAppWindows> nativeWindows_;
  std::shared_ptr<SharedInventory<WindowSnapshot>> snapshot_;
  std::unique_ptr<platform::RunningApplications::Watch> applicationsWatch_;
  bool available_ = false;
  // Set only by tests (RemoteApplicationCoordinatorTestAccess): this
  // program's own windows titled exactly so become shareable.
  std::optional<std::string> fixtureTitle_;

  std::map<Uuid, Uuid> epochs_;
  Uuid generation_ = Uuid::random();
  std::set<Uuid> allowed_;
  std::set<Uuid> inputAllowed_;
  std::map<Uuid, Uuid> catalogueWatchers_;
  std::map<Uuid, std::map<std::string, Uuid>> watched_;
  std::map<Uuid, std::map<std::string, std::vector<RemoteApplicationWindow>>> sentInventories_;
  std::set<std::string> pendingInventories_;
  // Inventories asked for while one of the same key ran.
  std::set<std::string> relistedInventories_;
  std::map<std::string, Uuid> pendingWindowRestores_;
  std::shared_ptr<WorkItem> scanTimer_;
  // While anything is watched: the window services' change reports, when
  // they give them, and when the last listing began (uptime).
  std::unique_ptr<platform::WindowAccess::Watch> windowWatch_;
  double lastRescan_ = -kRescanInterval;
  std::map<Uuid, std::shared_ptr<Stream>> streams_;
};

}  // namespace quandrel
