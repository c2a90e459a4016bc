#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/program/instance_request.h"
#include "app/program/instance_server.h"
#include "app/qt/file_transfer_progress_window.h"
#include "app/qt/model_changes.h"
#include "app/qt/own_window_marker.h"
#include "app/qt/permission_window.h"
#include "app/qt/program_environment.h"
#include "app/qt/program_menus.h"
#include "app/qt/tray_icon.h"
#include "app/qt/workspace_feature_actions.h"
#include "app/qt/workspace_main_window.h"
#include "app/update_controller.h"
#include "app/workspace_assembly.h"
#include "app/workspace_model.h"
#include "app/workspace_permissions.h"
#include "platform/folder_opener.h"
#include "platform/qt/qt_standard_texts.h"
#include "viewer/ui/remote_viewer_window.h"

namespace quandrel {

// The program's shell around the workspace model: builds the model, the
// workspace and permission windows, the menus and the tray icon; renders the
// model's state once per event-loop turn after it changes; follows the
// interface language live; takes links from the command line and from later
// starts; and runs the quit path (the model's termination, then the end of
// the event loop).
//
// Lives on the GUI thread for the whole event loop, made after the
// application object. Closing windows never quits the program.
class AppDelegate : public QObject {
  Q_OBJECT

public:
  // `arguments` are the program's command line; `instance` the
  // single-instance socket when this start is the running instance;
  // `telemetry` the process's video diagnostics, which outlive the delegate.
  AppDelegate(std::vector<std::string> arguments, std::unique_ptr<InstanceServer> instance, VideoTelemetry& telemetry,
              QObject* parent = nullptr);
  ~AppDelegate() override;

  // The launch sequence: the model, the windows, the tray icon, the links of
  // the command line. False when the model could not be made; the user has
  // then been told, and the program is to end.
  bool finishLaunching();

  // Brings the workspace window (and a pending permission set-up) to the front.
  void showWorkspace();
  // Handles links in order, each by itself: a "quandrel://remote-app" link
  // that names a trusted peer allowing that application is accepted (shared
  // applications are not built: it is logged); anything else is ignored
  // without a message.
  void open(const std::vector<std::string>& links);
  // The quit path: terminates the model once, then ends the event loop.
  void quit();
  // Says `notice` once in the workspace window (WorkspaceModel::showNotice);
  // nothing without a model.
  void showNotice(DesktopNotice notice);

  // The record a relaunch that applies a grant hands to the next instance:
  // both windows' frames, the permission page's scroll position and the
  // workspace window's section (no restart reasons: the model adds them).
  // None before the windows exist.
  std::optional<PermissionSetupResume> resumeRecord() const;

  // Absent until launched (and when the launch failed).
  const WorkspaceModel* model() const { return model_.get(); }
  WorkspaceMainWindow* workspaceWindow() { return window_.get(); }
  PermissionWindow* permissionWindow() { return permissionWindow_.get(); }
  TrayIcon* trayIcon() { return tray_.get(); }
  ProgramMenus& menus() { return menus_; }
  // The remote screen window, one per process; absent until launched. The
  // model holds it weakly.
  std::shared_ptr<RemoteViewerPresentation> remoteViewer() const { return remoteViewer_; }

private:
  void render();
  void retranslate();
  void terminate();
  void presentPermissionSetup(bool presented);
  void wirePermissionWindow();
  void showProgramFolder();
  void wireFileTransferPanels();
  // Runs `operation` on the model, then gives the permission window back to
  // the person once the step it started has run.
  void permissionAction(const std::function<void(WorkspacePermissions&)>& operation);
  void permissionWindowActivated();
  void laterStart(std::vector<std::string> arguments);
  // A start's request: links to open, or the desktop action's folder, which
  // goes to the model's paste destination (the workspace is not shown).
  void handle(const InstanceRequest& request);
  void installPasteAction();
  void buildWindows();

  std::vector<std::string> arguments_;
  // The record this start was relaunched with, when valid.
  std::optional<PermissionSetupResume> resume_;
  VideoTelemetry& telemetry_;
  std::unique_ptr<ProgramEnvironment> environment_;
  ProgramMenus menus_;
  // The update front end, made before the model and kept for the process.
  std::shared_ptr<UpdateController> updates_;
  // The remote screen window, made before the model and kept for the process.
  std::shared_ptr<RemoteViewerWindowController> remoteViewer_;
  std::shared_ptr<WorkspaceModel> model_;
  // The model's features, as the composition root made them; empty until
  // launched.
  WorkspaceFeatures features_;
  std::unique_ptr<ModelChanges> changes_;
  // What the window's controls call, on the model; made with the window.
  std::unique_ptr<WorkspaceFeatureActions> actions_;
  std::unique_ptr<WorkspaceMainWindow> window_;
  std::unique_ptr<PermissionWindow> permissionWindow_;
  // Shows the program's folder; made at the first press.
  std::unique_ptr<platform::FolderOpener> folderOpener_;
  FileTransferProgressWindow fileTransferPanels_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<OwnWindowMarker> ownWindows_;
  std::unique_ptr<InstanceServer> instance_;
  std::uint64_t languageObserver_ = 0;
  // Qt's own words (dialog buttons, text fields' menus) in the interface language.
  platform::QtStandardTexts qtTexts_;
  bool permissionPresented_ = false;
  // Looked up once at launch: "Start at login" can be switched only where
  // the program is installed; the display hint's button needs a program
  // that opens this desktop's display settings.
  bool installed_ = false;
  bool displaySettingsAvailable_ = false;
  bool terminated_ = false;
};

}  // namespace quandrel
