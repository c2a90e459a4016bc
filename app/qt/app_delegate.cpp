#include "app/qt/app_delegate.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/features/apps_feature.h"
#include "app/features/files_feature.h"
#include "app/features/permissions_feature.h"
#include "app/features/presence_feature.h"
#include "app/features/proximity_feature.h"
#include "app/features/screen_view_feature.h"
#include "app/features/updates_feature.h"
#include "app/program/installed_location.h"
#include "app/program/launch_gate.h"
#include "app/program/remote_app_link.h"
#include "app/qt/items_chooser.h"
#include "app/qt/pages/display_settings.h"
#include "app/qt/resume_windows.h"
#include "app/qt/scroll_area_accessibility.h"
#include "app/qt/taskbar_presence.h"
#include "app/qt/texts/files_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/texts/workspace_texts.h"
#include "app/qt/ui_text.h"
#include "app/qt/workspace_slices.h"
#include "app/qt/workspace_view_source.h"
#include "app/workspace_assembly.h"
#include "engine/transport/device_identity.h"
#include "engine/video/codec_frame_decoder.h"
#include "platform/qt/folder_chooser_qt.h"
#include "runtime/app_localization.h"
#include "runtime/logger.h"
#include "runtime/state_directory.h"
#include "runtime/state_file_problem.h"
#include "runtime/user_defaults.h"
#include "viewer/ui/screen_changes.h"

namespace quandrel {

namespace {

constexpr std::string_view kFailureComment = "Launch failure";

const Logger& logger() {
  static const Logger instance("app");
  return instance;
}

// Names the identity file and what is wrong with it; the program then ends.
void showIdentityFailure(const std::exception& error) {
  const auto file = stateDirectory() / DeviceIdentity::kFileName;
  const auto problem = stateFileProblem(error, file);
  QMessageBox box(QMessageBox::Critical, uiText("Quandrel"),
                  uiText("Quandrel identity could not be loaded.", kFailureComment));
  box.setInformativeText(
      catalogueText("The identity file %@ %@. It was kept as it is, and Quandrel cannot start until it is repaired "
                    "or removed. Removing it gives this computer a new identity: paired computers must then be "
                    "paired again.",
                    {file.string(), catalogueString(english(problem))}));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Inert without an updater of the platform's own.
std::shared_ptr<UpdateController> makeUpdateController(ProgramEnvironment& environment) {
  std::unique_ptr<platform::UpdaterBackend> updater;
  if (auto made = environment.platform().createUpdater()) {
    updater = std::move(*made);
  } else {
    logger().notice("No software updater ({}); updates of this machine are not offered", {pub(made.error().reason)});
  }
  std::string version;
  if (auto installed = WorkspaceInstalledVersion::current(); installed && installed->version()) {
    version = *installed->version();
  }
  return UpdateController::make(std::move(updater), environment.mainQueue(), environment.clock(), version);
}

// The remote screen window, made before the model and kept for the process.
// Its decoder uses the platform's codecs; the system cursor is hidden over the
// program's windows, which the panel covers while it hides it.
std::shared_ptr<RemoteViewerWindowController> makeRemoteViewer(ProgramEnvironment& environment) {
  platform::Platform& platform = environment.platform();
  RemoteViewerWindowController::Dependencies dependencies{
      .mainQueue = environment.mainQueue(),
      .clock = environment.clock(),
      .telemetry = environment.telemetry(),
      .makeDecoder = [&platform]() -> std::unique_ptr<RemoteFrameDecoder> {
        std::shared_ptr<platform::JpegCodec> jpeg;
        if (auto made = platform.createJpegCodec()) jpeg = std::move(*made);
        return std::make_unique<CodecFrameDecoder>(
            [&platform](platform::VideoCodecKind codec) { return platform.createVideoDecoder(codec); },
            std::move(jpeg));
      },
      .hideCursor =
          [] {
            QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
            return true;
          },
      .showCursor = [] { QGuiApplication::restoreOverrideCursor(); },
      .backend = std::nullopt,
  };
  return RemoteViewerWindowController::make(std::move(dependencies));
}

}  // namespace

AppDelegate::AppDelegate(std::vector<std::string> arguments, std::unique_ptr<InstanceServer> instance,
                         VideoTelemetry& telemetry, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), telemetry_(telemetry), instance_(std::move(instance)) {
  connect(&menus_, &ProgramMenus::quitRequested, this, &AppDelegate::quit);
  // The session may end the event loop without the quit path.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppDelegate::terminate);
  languageObserver_ = AppLocalization::shared().addObserver([self = QPointer(this)](AppLocalization::Published change) {
    // At once on the GUI thread, where the language is switched.
    if (change != AppLocalization::Published::locale || !self) return;
    QMetaObject::invokeMethod(self, [self] { if (self) self->retranslate(); }, Qt::AutoConnection);
  });
  qtTexts_.follow(AppLocalization::shared().locale());
}

AppDelegate::~AppDelegate() { AppLocalization::shared().removeObserver(languageObserver_); }

void AppDelegate::showNotice(DesktopNotice notice) {
  if (model_) model_->showNotice(UserText<DesktopNotice>(notice));
}

bool AppDelegate::finishLaunching() {
  const bool installed = runsFromInstalledLocation();
  if (!installed) logger().notice("Not running from an installed location: listening stays off");
  installed_ = installed;
  displaySettingsAvailable_ = displaySettingsCommand().has_value();
  try {
    environment_ = std::make_unique<ProgramEnvironment>(telemetry_);
    updates_ = makeUpdateController(*environment_);
    remoteViewer_ = makeRemoteViewer(*environment_);
    resume_ = PermissionSetupResume::decode(arguments_);
    WorkspaceEnvironment workspace = environment_->workspace(stateDirectory(), installed);
    workspace.permissionResume = resume_;
    auto assembled = assembleWorkspace(std::move(workspace));
    model_ = std::move(assembled.model);
    features_ = std::move(assembled.features);
    std::unique_ptr<platform::WindowAccess> windows;
    if (auto made = environment_->platform().createWindowAccess()) windows = std::move(*made);
    ownWindows_ = std::make_unique<OwnWindowMarker>(std::move(windows));
    QCoreApplication::instance()->installEventFilter(ownWindows_.get());
    features_.updates->setUpdater(updates_);
    features_.view->setRemoteViewer(remoteViewer_);
    // Pointer edges, the peers' view of this desktop and the remote screen's
    // presentation follow this device's displays.
    watchScreenChanges(this, [self = QPointer(this)] {
      if (self && self->model_) self->model_->displaysChanged();
    });
  } catch (const std::exception& error) {
    // The identity file is the one file it cannot start without.
    logger().error("The workspace could not be built: the identity file {} {}",
                   {priv((stateDirectory() / DeviceIdentity::kFileName).string()),
                    pub(stateFileProblemName(stateFileProblem(error, stateDirectory() / DeviceIdentity::kFileName)))});
    showIdentityFailure(error);
    return false;
  }
  buildWindows();
  render();
  showWorkspace();
  if (const auto problem = UserDefaults::standard().problem()) {
    model_->showNotice(UserText<SettingsAlert>(
        SettingsAlert::userDefaultsUnreadable,
        {UserDefaults::standard().file().string(), std::string(stateFileProblemName(*problem))}));
  }

  features_.files->folderChooser = std::make_shared<platform::FolderChooserQt>();
  features_.files->folderChooserTitle = folderChooserTitle;
  features_.files->itemsChooser = [self = QPointer(this)](FilesFeature::ItemsChosen chosen) {
    if (!self || !self->window_) return chosen({});
    const char* home = std::getenv("HOME");
    auto* dialog = new ItemsChooser(home ? std::filesystem::path(home) : std::filesystem::path("/"), std::move(chosen),
                                    self->window_.get());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
  };
  if (installed) installPasteAction();
  if (instance_) {
    instance_->serve(environment_->mainQueue(), [self = QPointer(this)](std::vector<std::string> arguments) {
      if (self) self->laterStart(std::move(arguments));
    });
  }
  if (auto request = startRequest(arguments_)) handle(*request);
  return true;
}

// Written at every start of an installed program, so the entry names the
// executable that runs now.
void AppDelegate::installPasteAction() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return logger().notice("The paste action was not installed: the program's path is unknown");
  std::filesystem::path folder;
  try {
    folder = stateDirectory().parent_path() / "applications";
  } catch (const std::exception&) {
    return logger().notice("The paste action was not installed: no data folder");
  }
  auto entries = environment_->platform().createLauncherEntries();
  if (!entries) return logger().notice("The paste action was not installed: {}", {pub(entries.error().reason)});
  // The action's name and comment in every language the tables translate.
  std::vector<platform::LauncherEntries::Translation> translations;
  const auto names = everyTranslation("Paste from Quandrel");
  const auto comments = everyTranslation("Paste the files copied on a paired computer into this folder");
  for (const auto& [language, name] : names) {
    for (const auto& [commented, comment] : comments)
      if (commented == language) translations.push_back({language, name, comment});
  }
  if (auto installed = (*entries)->installPasteAction(folder, executable, translations); !installed) {
    logger().notice("The paste action was not installed: {}", {pub(installed.error().reason)});
  }
}

void AppDelegate::handle(const InstanceRequest& request) {
  if (request.kind == InstanceRequest::Kind::pasteInto) {
    if (model_) features_.files->pasteIntoFolder(request.folder);
    return;
  }
  open(request.links);
}

void AppDelegate::buildWindows() {
  // Before any window: a screen reader walking a window whose scroll bars
  // come and go must not crash the program.
  ScrollAreaAccessibility::install();
  actions_ = std::make_unique<WorkspaceFeatureActions>(*model_, features_, updates_);
  window_ = std::make_unique<WorkspaceMainWindow>(actions_->actions(), AppLocalization::shared(),
                                                  UserDefaults::standard());
  menus_.install(*window_->menuBar());
  permissionWindow_ = std::make_unique<PermissionWindow>();
  menus_.addShortcutsTo(*permissionWindow_);
  // Where a relaunch left them, else centred.
  const auto screens = screenFrames();
  placeWindow(*window_, resume_ ? resume_->visibleFrame(screens) : std::nullopt);
  placeWindow(*permissionWindow_, resume_ ? resume_->visibleSetupFrame(screens) : std::nullopt);
  tray_ = std::make_unique<TrayIcon>();
  connect(tray_.get(), &TrayIcon::showWorkspaceRequested, this, &AppDelegate::showWorkspace);
  connect(tray_.get(), &TrayIcon::quitRequested, this, &AppDelegate::quit);
  wirePermissionWindow();
  wireFileTransferPanels();
  changes_ = std::make_unique<ModelChanges>(*model_);
  connect(changes_.get(), &ModelChanges::changed, this, &AppDelegate::render);
  if (updates_) {
    updates_->changed = [self = QPointer(this)] {
      if (self) self->render();
    };
  }
}

void AppDelegate::render() {
  if (!model_) return;
  WorkspaceViewInput input = workspaceViewInput(*model_, features_);
  input.startAtLoginAvailable = installed_;
  input.displaySettingsAvailable = displaySettingsAvailable_;
  if (updates_) {
    input.updatesCanCheck = updates_->canCheck();
    input.updatesAutomatic = updates_->automatic();
    input.installedVersion = updates_->version();
    input.localUpdateStatus = updates_->status();
  }
  window_->render(workspaceWindowInputOf(input));
  const WorkspaceState& state = model_->state();
  permissionWindow_->render(state);
  tray_->setWanted(model_->preferences().showsMenuBarIcon());
  const auto dock = model_->preferences().resolvedDockBehavior();
  window_->setKeepsTaskbarEntry(dock == WorkspaceDockBehavior::always);
  setListedOnTaskbar(*window_, dock != WorkspaceDockBehavior::hidden);
  // The presentation drops a request to show while a system request has
  // the foreground.
  features_.permissions->permissions().presentation().setRequested(state.permissions.permissionSetupPresented);
}

std::optional<PermissionSetupResume> AppDelegate::resumeRecord() const {
  if (!model_ || !window_ || !permissionWindow_) return std::nullopt;
  const auto& permissions = *features_.permissions;
  PermissionSetupResume record;
  record.windowFrame = windowFrame(*window_);
  record.scrollOffset = permissions.permissionScrollOffset();
  record.workspaceSection = permissions.workspaceSection();
  record.setupWindowFrame = windowFrame(*permissionWindow_);
  return record;
}

void AppDelegate::presentPermissionSetup(bool presented) {
  permissionPresented_ = presented;
  if (!presented) return permissionWindow_->hide();
  permissionWindow_->show();
  permissionWindow_->raise();
  permissionWindow_->activateWindow();
}

// The transfer progress panels follow the model's reports; their buttons
// answer through the model while it lives.
void AppDelegate::wireFileTransferPanels() {
  auto& files = *features_.files;
  files.onFileProgress = [self = QPointer(this)](const FileTransferProgress& progress,
                                                 const std::optional<std::string>& peerName) {
    if (!self) return;
    std::weak_ptr<FilesFeature> weak = self->features_.files;
    self->fileTransferPanels_.update(
        progress, peerName,
        [weak, transfer = progress.id, peer = progress.peer](FileConflictChoice choice) {
          if (auto files = weak.lock()) files->resolveFileConflict(transfer, peer, choice);
        },
        [weak, transfer = progress.id, peer = progress.peer] {
          if (auto files = weak.lock()) files->cancelFileTransfer(transfer, peer);
        });
  };
  files.onPasteError = [self = QPointer(this)](FileTransferText text) {
    if (self) self->fileTransferPanels_.showPasteError(text);
  };
}

void AppDelegate::wirePermissionWindow() {
  auto& permissions = *features_.permissions;
  permissions.applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  permissions.permissions().presentation().setSetupVisible = [self = QPointer(this)](bool visible) {
    if (self) self->presentPermissionSetup(visible);
  };
  PermissionWindow* window = permissionWindow_.get();
  connect(window, &PermissionWindow::continueRequested, this, [this] {
    permissionAction([](WorkspacePermissions& p) { p.requestRequiredPermissions(std::nullopt); });
  });
  // Nothing is granted on this desktop: every need is checked again, the
  // local network too once it was not ready, and the closed-lid helper.
  connect(window, &PermissionWindow::checkAgainRequested, this, [this] {
    if (!model_) return;
    features_.presence->recheckClosedLidProtection();
    permissionAction([](WorkspacePermissions& p) {
      p.recheckPermissions();
      if (p.state().networkAccess != true) p.requestPrivacySettings(PrivacySettingsRequest::Kind::localNetwork, false);
    });
  });
  connect(window, &PermissionWindow::showProgramRequested, this, &AppDelegate::showProgramFolder);
  window->restoreScroll(permissions.permissionScrollOffset());
  permissions.permissions().setRelaunch(
      [self = QPointer(this)]() -> std::optional<PermissionSetupResume> {
        return self ? self->resumeRecord() : std::nullopt;
      },
      [](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        QStringList list;
        for (const auto& argument : arguments) list.append(QString::fromStdString(argument));
        // Detached: the new instance outlives this one, which it waits for.
        return QProcess::startDetached(QString::fromStdString(program.string()), list);
      },
      [self = QPointer(this)] {
        if (self) self->quit();
      });
  connect(window, &PermissionWindow::scrolled, this, [this](double offset) {
    if (model_) features_.permissions->setPermissionScrollOffset(offset);
  });
  connect(window, &PermissionWindow::dismissed, this,
          [this] { permissionAction([](WorkspacePermissions& p) { p.dismissPermissionSetup(); }); });
  connect(window, &PermissionWindow::activated, this, &AppDelegate::permissionWindowActivated);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && model_) features_.permissions->permissions().recheckPermissions();
  });
}

// The running program, selected in its folder in the file manager; when
// nothing can show it, the permission window names the folder.
void AppDelegate::showProgramFolder() {
  if (!environment_) return;
  const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
  const QString folder = QString::fromStdString(program.parent_path().string());
  if (!folderOpener_) {
    auto made = environment_->platform().createFolderOpener(environment_->mainQueue());
    if (!made) {
      logger().notice("The program's folder cannot be shown: {}", {pub(made.error().reason)});
      return permissionWindow_->showProgramNotShown(folder);
    }
    folderOpener_ = std::move(*made);
  }
  folderOpener_->reveal(program, [self = QPointer(this), folder](const auto& outcome) {
    if (!self || outcome) return;
    logger().notice("The program's folder was not shown: {}", {pub(outcome.error().reason)});
    if (self->permissionWindow_) self->permissionWindow_->showProgramNotShown(folder);
  });
}

// No system prompt on this desktop takes the foreground from the window, so
// the window is the person's again as soon as the step it started has run
// (queued after it on the main queue).
void AppDelegate::permissionAction(const std::function<void(WorkspacePermissions&)>& operation) {
  if (!model_) return;
  operation(features_.permissions->permissions());
  environment_->mainQueue().async([self = QPointer(this)] {
    if (self && self->model_) self->permissionWindowActivated();
  });
  render();
}

// The person is back at the permission window after a system request.
void AppDelegate::permissionWindowActivated() {
  auto& permissions = features_.permissions->permissions();
  if (!permissions.presentation().isYielded()) return;
  permissions.presentation().resumeByUser();
  permissions.recheckPermissions();
}

void AppDelegate::retranslate() {
  qtTexts_.follow(AppLocalization::shared().locale());
  menus_.retranslate();
  if (window_) window_->retranslate();
  if (permissionWindow_) permissionWindow_->retranslate();
  fileTransferPanels_.retranslate();
  if (tray_) tray_->retranslate();
  // Lines the model renders in the interface language (the proximity
  // measurement) are asked for again.
  render();
}

void AppDelegate::showWorkspace() {
  if (!window_) return;
  if (model_) features_.permissions->permissions().recheckPermissions();
  if (window_->isMinimized()) window_->showNormal();
  window_->show();
  if (model_)
    setListedOnTaskbar(*window_, model_->preferences().resolvedDockBehavior() != WorkspaceDockBehavior::hidden);
  window_->raise();
  window_->activateWindow();
  if (permissionPresented_) {
    permissionWindow_->show();
    permissionWindow_->raise();
    permissionWindow_->activateWindow();
  }
}

void AppDelegate::laterStart(std::vector<std::string> arguments) {
  // The socket admits well-formed requests only.
  const auto request = InstanceRequest::parse(arguments);
  if (!request) return;
  if (request->kind == InstanceRequest::Kind::pasteInto) {
    logger().notice("A later start asked to paste into a folder");
    return handle(*request);
  }
  logger().notice("A later start handed over {} link(s)", {pub(request->links.size())});
  showWorkspace();
  handle(*request);
}

void AppDelegate::open(const std::vector<std::string>& links) {
  if (!model_) return;
  for (const auto& text : links) {
    const auto link = RemoteAppLink::parse(text);
    if (!link) {
      logger().debug("Ignored a link that is not a shared-application link: {}", {priv(text)});
      continue;
    }
    const auto peer = link->allowedPeer(model_->state().workspace.peers, model_->preferences());
    if (!peer) {
      logger().debug("Ignored a shared-application link for an unknown peer or application");
      continue;
    }
    auto& apps = *features_.apps;
    const auto offered = apps.availableSharedApps(peer->id());
    const auto app = std::find_if(offered.begin(), offered.end(),
                                  [&](const RemoteApplication& candidate) { return candidate.id == link->bundle; });
    if (app == offered.end()) {
      logger().debug("Ignored a shared-application link for an application the peer does not offer now");
      continue;
    }
    apps.openSharedApp(*app, peer->id(), true);
  }
}

void AppDelegate::quit() {
  terminate();
  // Ends every running event loop, a modal message's included.
  QCoreApplication::exit(0);
}

void AppDelegate::terminate() {
  if (terminated_) return;
  terminated_ = true;
  if (model_) model_->terminate();
}

}  // namespace quandrel
