#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/features/remote_apps_presenter.h"
#include "app/viewer_desktop_entry.h"
#include "app/workspace_feature.h"
#include "app/workspace_input_services.h"
#include "app/workspace_presence_services.h"
#include "engine/pointer/desktop_departure_presentation.h"
#include "engine/remoteapps/remote_application_coordinator.h"
#include "engine/remoteapps/remote_view_app_lane.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/video/shared_window_diagnostics.h"
#include "platform/child_processes.h"
#include "platform/running_applications.h"
#include "platform/window_access.h"

namespace quandrel {

// Application sharing in the workspace: the application sharing
// coordinator on the remote view lane, this computer's applications offered
// to the peers whose rules let them view and control it, and each connected
// peer's catalogue of shareable applications in the published `apps` slice.
// A peer's catalogue is asked for as soon as its view lane connects (when
// its access record allows shared applications), and again on `browseApps`.
class AppsFeature final : public WorkspaceFeature {
public:
  static constexpr std::string_view kInventoryQueueLabel = "com.brightwerks.Quandrel.app-inventory";
  // Where a peer's input into this computer's shared windows is checked and
  // handed to the input receiver, apart from everything else.
  static constexpr std::string_view kInputValidationQueueLabel = "com.brightwerks.Quandrel.app-input-validation";

  struct Services {
    // The remote view coordinator whose view lane application sharing rides
    // on (held weakly).
    std::weak_ptr<RemoteViewCoordinator> view;
    // This computer's windows and applications; none: it shares no
    // applications (and says why). `applications` reports on the main queue.
    std::shared_ptr<platform::WindowAccess> windows;
    std::shared_ptr<platform::RunningApplications> applications;
    // This process: its windows are never offered.
    std::int32_t ownProcess = 0;
    // Makes the capture source of a window streamed to a peer; none: this
    // computer streams no window.
    WindowSourceFactory makeWindowSource;
    // Starting viewer processes (exits reported on the main queue); none:
    // no application of a peer can be opened here.
    std::shared_ptr<platform::ChildProcesses> processes;
    SharedAppViewers viewers;
    // Where the viewers' folders are generated (the state directory).
    std::filesystem::path stateDirectory;
    // This computer's keyboard layout id now; none: no layout travels with
    // the keys typed into a viewer.
    std::function<std::optional<std::string>()> keyboardLayout;
    // Hands this computer's clipboard to the peer before a paste typed into
    // one of its windows, then reports whether the peer has it; none: such
    // a paste fails.
    std::function<void(const Uuid& peer, std::function<void(bool ready)> completion)> prepareClipboardPaste;
    // The desktop's input services, through which a peer's viewer types and
    // clicks into this computer's shared windows; none (or without a
    // poster, a permission probe or a cursor): no viewer gets the focus.
    // Its input sources (delivering on the main queue) tell a viewer's
    // computer of a keyboard layout switched here.
    std::shared_ptr<WorkspaceInputServices> input;
    // Makes the departure presentation (on the main queue) that hides this
    // computer's pointer while a peer's viewer works in a shared window;
    // called at the first such focus. None, or none made: it stays shown.
    std::function<std::shared_ptr<DesktopDeparturePresentation>()> makeDeparturePresentation;
    // The program's shared-window diagnostics recorder (frames the viewers
    // presented, the stage timings of the peers' input here); none: nothing
    // is recorded.
    std::shared_ptr<SharedWindowDiagnostics> windowDiagnostics;
  };

  AppsFeature(WorkspaceContext& context, Services services);
  ~AppsFeature() override;

  // The peer's shareable applications as last received: valid, no viewer of
  // this system's, sorted by name ignoring case (stable).
  std::vector<RemoteApplication> availableSharedApps(const Uuid& peer) const;
  // Asks the peer for its applications, unless its access record forbids
  // control or the screen; the status says "Loading apps…" meanwhile.
  void browseApps(const Uuid& peer);
  // Opens the peer's application in a viewer of its own (`activate`: in
  // front) and remembers it for the peer, or queues it until the peer's
  // application link is up. Nothing for an invalid application, a viewer of
  // this system's, or a peer whose access record forbids shared apps.
  void openSharedApp(const RemoteApplication& app, const Uuid& peer, bool activate);
  // The person ended the sharing of the application: it is no longer
  // remembered and its viewer closes.
  void disableSharedApp(const std::string& bundle, const Uuid& peer);
  // This computer's pointer went to a paired computer: a viewer window that
  // has the keyboard focus gives it up.
  void yieldInput();
  // Shared-window diagnostics for the peers of `deadlines` until their
  // uptime deadlines, under the measurement period's `generation`; every
  // other peer's recording ends.
  void configureDiagnostics(const std::map<Uuid, double>& deadlines, const Uuid& generation);
  // What was recorded for the peer since the last take (removed); none when
  // nothing was, or the peer is not armed now.
  std::optional<SharedWindowDiagnosticSnapshot> takeDiagnostics(const Uuid& peer);
  // A peer's viewer that types into a shared window here lets go of this
  // computer's keyboard and pointer (every key and button it held released);
  // then `done` runs on the main queue.
  void reclaimIncomingInput(std::function<void()> done);

  // A viewer on a peer is about to take this computer's keyboard and pointer
  // for a shared window: what this computer's own controllers hold is given
  // up (a departed pointer restored, held input released), then `proceed`
  // runs, exactly once. Set by the owner; none: it proceeds at once. Main
  // queue.
  std::function<void(std::function<void()> proceed)> onIncomingFocus;

  void rulesApplied(const WorkspaceRules& rules) override;
  void stopped() override;
  void terminating() override;
  void peerForgotten(const Uuid& peer) override;
  void accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>& previous) override;

  // Tests: the coordinator and the presenter (none without viewers).
  RemoteApplicationCoordinator& coordinator() { return *coordinator_; }
  RemoteAppsPresenter* presenter() { return presenter_.get(); }

private:
  // The view lane's reports (main queue).
  void linkConnected(const Uuid& peer, const Uuid& epoch);
  void linkDisconnected(const Uuid& peer);
  // The coordinator's reports.
  void catalogueArrived(const Uuid& peer, const std::vector<RemoteApplication>& applications);
  void windowsArrived(const Uuid& peer, const std::string& bundle, const std::vector<RemoteApplicationWindow>& windows,
                      const std::optional<Bytes>& icon);
  void statusReported(const Uuid& peer, RemoteAppStatus status);
  void sharingChanged(bool available);
  void focusAnswered(const Uuid& peer, std::uint32_t window, bool granted);
  void incomingFocus(std::function<void()> proceed);
  // The layout sync setting of every peer to the viewers and to application
  // sharing.
  void refreshLayoutSync();
  // Whether the peer's access record (when known) allows shared apps.
  bool accessAllows(const Uuid& peer) const;
  void openViewer(const RemoteApplication& app, const Uuid& peer, bool activate);
  // Viewers of applications that left the peer's catalogue close; the
  // remembered ones in it open (in the background).
  void followCatalogue(const Uuid& peer, const std::vector<RemoteApplication>& applications);

  // Declared in this order: the coordinator goes before the queues and the
  // lane it uses.
  std::unique_ptr<EngineQueue> inventory_;
  std::unique_ptr<EngineQueue> inputValidation_;
  std::unique_ptr<MainQueueScheduler> scheduler_;
  std::unique_ptr<RemoteViewAppLane> lane_;
  std::shared_ptr<WorkspaceInputServices> input_;
  std::shared_ptr<SharedWindowDiagnostics> windowDiagnostics_;
  std::shared_ptr<RemoteApplicationCoordinator> coordinator_;
  std::unique_ptr<SharedAppRequests> requests_;
  std::shared_ptr<platform::ChildProcesses> processes_;
  std::unique_ptr<RemoteAppsPresenter> presenter_;
  // Applications opened while the peer's application link was down.
  std::map<Uuid, std::vector<RemoteApplication>> pending_;
  std::function<std::optional<std::string>()> keyboardLayout_;
};

}  // namespace quandrel
