#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewer_desktop_entry.h"
#include "core/remote_view_frame.h"
#include "core/remote_view_quality.h"
#include "engine/sharedwindows/remote_app_local_message.h"
#include "engine/sharedwindows/remote_app_pipe.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "engine/wire/records/remote_application.h"
#include "engine/wire/records/remote_application_window.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "platform/child_processes.h"
#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the presenter asks of application sharing's viewing side (the
// coordinator's requests), so that it can be tested on a recorder.
class SharedAppRequests {
public:
  virtual ~SharedAppRequests() = default;
  virtual void open(const std::string& bundle, const Uuid& peer, bool activate) = 0;
  virtual void closeApplication(const std::string& bundle, const Uuid& peer) = 0;
  virtual void viewWindow(const RemoteApplicationWindow& window, const Uuid& peer, RemoteViewQuality quality) = 0;
  virtual void closeWindow(std::uint32_t window, const Uuid& peer) = 0;
  virtual void resize(std::uint32_t window, const Uuid& peer, const DisplayPacket& size,
                      std::optional<std::uint64_t> sequence) = 0;
  virtual void presented(const RemoteViewFrame& frame, const Uuid& peer) = 0;
  virtual void decodingFailed(const RemoteViewFrame& frame, const Uuid& peer, bool codecFailure) = 0;
  // Keyboard focus and input of a watched window (see the coordinator).
  virtual void focus(std::uint32_t window, const Uuid& peer) = 0;
  virtual void blur(std::optional<std::uint32_t> window, std::optional<Uuid> peer) = 0;
  virtual void input(const InputPacket& packet, std::uint32_t window, const Uuid& peer,
                     const std::optional<std::string>& layout) = 0;
};

// Shows every remote application opened from a peer as an application of
// its own on this computer: one viewer process (`quandrel-viewer`) per peer
// and application, started with two pipes, and one generated folder for it
// in the state directory ("SharedApps/<digest>") with the metadata file the
// viewer reads, the icon and a desktop entry, so the task bar shows the
// remote application's name and icon, badged with this program's mark, for
// the viewer's windows. A copy of that entry in the menu folder lists the
// application in the desktop's menus ("XTerm - bravo"; started from there,
// the viewer hands its link to the running program) until it is forgotten.
// Between the viewers and application sharing it routes every message both
// ways.
//
// Keyboard focus: at most one viewer window in the whole program holds it
// (`focusedEntry`); a viewer's "focus" asks application sharing for it, a
// refusal, "blur", "inactive", an empty window list, `yieldInput` and closing
// the viewer give it up. Every take reports onWindowFocus(true), every loss
// onWindowFocus(false). A viewer's input goes on only for windows it shows,
// with this computer's keyboard layout on key events while the peer follows
// it.
//
// Peer text (the application's name, its bundle identifier, window titles)
// never becomes a file name, a command-line argument or a format string:
// folders are named by a digest, the viewer learns the names from the
// metadata file (JSON) and the pipe, and the desktop entry escapes them.
// Icons are passed on only when they are small PNGs (RemoteAppIcon).
//
// Threads: main queue only; the child-process service reports exits there.
class RemoteAppsPresenter {
public:
  static constexpr std::string_view kFolder = "SharedApps";
  static constexpr std::string_view kMetadataFile = "metadata.json";
  static constexpr std::string_view kIconFile = "icon.png";
  static constexpr std::string_view kDesktopEntryFile = "viewer.desktop";
  static constexpr std::string_view kIconCacheSuffix = "-icon.png";
  static constexpr std::string_view kWindowClassPrefix = "quandrel.remoteapp.";
  // A menu entry is "<window class>.desktop" in the menu folder.
  static constexpr std::string_view kMenuEntrySuffix = ".desktop";
  static constexpr std::size_t kMaximumMetadataBytes = 65536;
  static constexpr std::string_view kParentPipes = "--parent-pipes";
  static constexpr std::string_view kBackground = "--background";
  static constexpr std::string_view kViewerFolder = "--viewer-folder";
  static constexpr std::size_t kDigestCharacters = 24;
  // A viewer asked to quit is killed this long after, and always reaped.
  static constexpr double kTerminateGrace = 3.0;
  // Keys of the metadata file.
  static constexpr std::string_view kNameKey = "name";
  static constexpr std::string_view kPeerKey = "peer";
  static constexpr std::string_view kBundleKey = "bundle";
  static constexpr std::string_view kWindowClassKey = "windowClass";

  struct Services {
    // The state directory.
    std::filesystem::path root;
    SharedAppRequests& apps;
    // None: no viewer can be started.
    platform::ChildProcesses* processes = nullptr;
    // The viewer program (absolute path); empty: none is installed.
    std::filesystem::path viewerProgram;
    // None: the folders get no desktop entry.
    ViewerDesktopEntryWriter desktopEntry;
    // None: icons are shown as they came; the folders of applications
    // without an icon yet get no icon.
    ViewerIconBadge badge;
    std::function<std::optional<Bytes>()> programIcon;
    // Where a viewer's entry is listed in the menus; empty: not listed.
    std::filesystem::path menuFolder;
    // Uptime (the last interaction in a viewer).
    Scheduler& clock;
    MainQueue& mainQueue;
    // The words shown in a viewer while its application shows no window.
    std::function<std::string()> noWindowText;
    // This computer's keyboard layout id now; none: no layout travels.
    std::function<std::optional<std::string>()> keyboardLayout;
    // Records a frame a viewer presented while the peer's shared-window
    // diagnostics were armed: the peer, the generation, the frame and the
    // presented geometry as the viewer wrote it. None: nothing is recorded.
    std::function<void(const Uuid& peer, const Uuid& generation, const RemoteViewFrame& frame,
                       const json::Json& geometry)>
        recordPresentation;
  };

  enum class OpenError {
    noViewer,  // no viewer program, or no way to start one
    files,     // the generated folder could not be written
    launch,    // the viewer process could not be started
  };

  explicit RemoteAppsPresenter(Services services);
  ~RemoteAppsPresenter();
  RemoteAppsPresenter(const RemoteAppsPresenter&) = delete;
  RemoteAppsPresenter& operator=(const RemoteAppsPresenter&) = delete;

  // A viewer window took (true) or the viewers lost (false) the focus.
  std::function<void(bool focused)> onWindowFocus;
  // The person ended the sharing of an application from its viewer.
  std::function<void(const Uuid& peer, const std::string& bundle)> onUserClosed;

  // Starts the viewer of `app` (or, while it runs, asks for its windows
  // again and, with `activate`, brings it forward). `peerName`: the peer's
  // name as shown here.
  std::expected<void, OpenError> open(const Uuid& peer, const RemoteApplication& app, bool activate,
                                      const std::string& peerName);
  // Closes the viewers of the peer's application, or of all its applications.
  void close(const Uuid& peer, const std::optional<std::string>& bundle);
  // The application (or every application of the peer) is no longer
  // remembered: its viewer closes, and its generated folder, icon cache and
  // menu entry go.
  void forget(const Uuid& peer, const std::optional<std::string>& bundle);
  // The applications with a viewer entry for the peer.
  std::vector<RemoteApplication> openApplications(const Uuid& peer) const;

  // --- application sharing's reports ---
  void windows(const Uuid& peer, const std::string& bundle, const std::vector<RemoteApplicationWindow>& values,
               const std::optional<Bytes>& icon);
  void frame(const Uuid& peer, const RemoteApplicationWindow& window, const RemoteViewFrame& frame, const Bytes& data);
  void resized(const Uuid& peer, std::uint32_t window, std::uint64_t sequence,
               const std::optional<RemoteApplicationWindow>& actual, bool succeeded);
  void windowEnded(const Uuid& peer, std::uint32_t window);
  // The peer granted (true) or refused or ended (false) the keyboard focus
  // of a window: "focused" or "blurred" to the viewer that shows it.
  void focused(const Uuid& peer, std::uint32_t window, bool granted);
  // The pointer shape the peer shows over a window: "cursor" to its viewer.
  void cursor(const Uuid& peer, std::uint32_t window, const RemoteCursorAppearance& appearance);
  // This computer's pointer went to a paired computer: the focused viewer
  // window gives up the keyboard focus.
  void yieldInput();
  // Whether the focused viewer window's peer follows this computer's
  // keyboard layout (false when no window has the focus).
  bool synchronizesFocusedLayout() const;
  // Shared-window diagnostics of the windows of each peer of `deadlines`
  // until its uptime deadline, under `generation`; other peers none. Frames
  // sent to a peer's viewers carry both while its deadline runs, and what
  // the viewers report presented with the same generation is recorded.
  void configureDiagnostics(std::map<Uuid, double> deadlines, const Uuid& generation);
  // Whether the peer's viewers keep input-source chords local; sent when it
  // changes.
  void setLayoutSync(bool enabled, const Uuid& peer);

  // The folder generated for the peer's application.
  std::filesystem::path folderOf(const Uuid& peer, const std::string& bundle) const;
  static std::string entryKey(const Uuid& peer, const std::string& bundle);
  static std::string digest(const std::string& key);

private:
  struct Entry;

  // Writes (again) the menu entry of the viewer of `windowClass`.
  void listInMenus(const std::string& windowClass, const std::string& text) const;
  // Removes the generated folder, icon cache and menu entry of `digestText`.
  void removeGenerated(const std::string& digestText) const;
  std::expected<void, OpenError> generate(const std::filesystem::path& folder, const std::string& key,
                                          const std::string& displayName, const Uuid& peer,
                                          const std::string& bundle) const;
  std::expected<void, OpenError> start(const std::shared_ptr<Entry>& entry, const std::filesystem::path& folder,
                                       bool activate);
  void receive(const std::shared_ptr<Entry>& entry, const RemoteAppLocalMessage& message);
  void ready(const std::shared_ptr<Entry>& entry);
  void sendWindows(const std::shared_ptr<Entry>& entry, const std::set<std::uint32_t>& previous);
  void forwardInput(const std::shared_ptr<Entry>& entry, std::uint32_t window, const InputPacket& input);
  bool layoutSyncOf(const Uuid& peer) const;
  void ended(const std::weak_ptr<Entry>& weak);
  std::shared_ptr<Entry> holding(const Uuid& peer, std::uint32_t window) const;
  void setFocus(std::optional<std::pair<std::string, std::uint32_t>> focus);
  bool current(const std::shared_ptr<Entry>& entry) const;

  Services services_;
  Logger logger_{"app-viewer"};
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::optional<std::pair<std::string, std::uint32_t>> focusedEntry_;
  std::map<Uuid, bool> layoutSync_;
  std::map<Uuid, double> diagnosticDeadlines_;
  Uuid diagnosticGeneration_ = Uuid::random();
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

}  // namespace quandrel
