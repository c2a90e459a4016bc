#include "platform/fake/fake_platform.h"

#include "platform/fake/fake_child_processes.h"

#include <utility>

#include "platform/folder_opener_chain.h"
#include "platform/queued_departure_services.h"
#include "platform/queued_display_services.h"
#include "platform/queued_power_helper_link.h"
#include "platform/queued_running_applications.h"
#include "platform/queued_services.h"
#include "platform/shared_services.h"

namespace quandrel::platform {

namespace {

// Answers from the shared fake, so that knobs set later are seen.
class SharedHostInfo final : public HostInfo {
public:
  explicit SharedHostInfo(std::shared_ptr<const HostInfo> fake) : fake_(std::move(fake)) {}
  std::string computerName() const override { return fake_->computerName(); }
  std::string kernelRelease() const override { return fake_->kernelRelease(); }

private:
  std::shared_ptr<const HostInfo> fake_;
};

// Acts on the shared fake, so that every login item made shares its state.
class SharedLoginItems final : public LoginItems {
public:
  explicit SharedLoginItems(std::shared_ptr<LoginItems> fake) : fake_(std::move(fake)) {}
  Status status() const override { return fake_->status(); }
  std::expected<void, PlatformError> enable() override { return fake_->enable(); }
  std::expected<void, PlatformError> disable() override { return fake_->disable(); }

private:
  std::shared_ptr<LoginItems> fake_;
};

class SharedLauncherEntries final : public LauncherEntries {
public:
  explicit SharedLauncherEntries(std::shared_ptr<LauncherEntries> fake) : fake_(std::move(fake)) {}
  std::optional<std::string> viewerEntry(const Viewer& viewer) const override { return fake_->viewerEntry(viewer); }
  std::expected<void, PlatformError> installPasteAction(const std::filesystem::path& folder,
                                                        const std::filesystem::path& executable,
                                                        const std::vector<Translation>& translations) override {
    return fake_->installPasteAction(folder, executable, translations);
  }

private:
  std::shared_ptr<LauncherEntries> fake_;
};

// The services without callbacks hand out forwarders to the shared fake, so
// that a service may outlive the platform and knobs set later are seen.
class SharedEventPoster final : public EventPoster {
public:
  explicit SharedEventPoster(std::shared_ptr<EventPoster> fake) : fake_(std::move(fake)) {}
  bool post(const NativeEvent& event, EventTap tap) override { return fake_->post(event, tap); }

private:
  std::shared_ptr<EventPoster> fake_;
};

class SharedCursorControl final : public CursorControl {
public:
  explicit SharedCursorControl(std::shared_ptr<CursorControl> fake) : fake_(std::move(fake)) {}
  std::optional<NativePoint> location() override { return fake_->location(); }
  bool warp(NativePoint point) override { return fake_->warp(point); }

private:
  std::shared_ptr<CursorControl> fake_;
};

class SharedPermissionProbe final : public PermissionProbe {
public:
  explicit SharedPermissionProbe(std::shared_ptr<PermissionProbe> fake) : fake_(std::move(fake)) {}
  bool mayPostEvents() override { return fake_->mayPostEvents(); }
  bool mayListenToEvents() override { return fake_->mayListenToEvents(); }
  bool isTrusted() override { return fake_->isTrusted(); }

private:
  std::shared_ptr<PermissionProbe> fake_;
};

class SharedHotKeyPreferences final : public HotKeyPreferences {
public:
  explicit SharedHotKeyPreferences(std::shared_ptr<HotKeyPreferences> fake) : fake_(std::move(fake)) {}
  std::optional<json::Json> symbolicHotKeys() override { return fake_->symbolicHotKeys(); }

private:
  std::shared_ptr<HotKeyPreferences> fake_;
};

class SharedInputTap final : public InputTap {
public:
  explicit SharedInputTap(std::shared_ptr<InputTap> fake) : fake_(std::move(fake)) {}
  Created<Loop> start(Handlers handlers) override { return fake_->start(std::move(handlers)); }
  std::optional<NativePoint> pointerLocation() override { return fake_->pointerLocation(); }
  std::optional<InputState> inputState() override { return fake_->inputState(); }

private:
  std::shared_ptr<InputTap> fake_;
};

// Keeps the balance of one user's hides and detach, given back when the
// user lets go, as every presentation must.
class SharedCursorPresentation final : public CursorPresentation {
public:
  explicit SharedCursorPresentation(std::shared_ptr<CursorPresentation> fake) : fake_(std::move(fake)) {}
  ~SharedCursorPresentation() override {
    for (; hides_ > 0; --hides_) fake_->show();
    if (detached_) (void)fake_->associate(true);
  }
  bool hide() override {
    const bool hidden = fake_->hide();
    hides_ += hidden ? 1 : 0;
    return hidden;
  }
  void show() override {
    if (hides_ == 0) return;
    --hides_;
    fake_->show();
  }
  bool associate(bool attached) override {
    const bool done = fake_->associate(attached);
    if (done) detached_ = !attached;
    return done;
  }
  bool warp(NativePoint point) override { return fake_->warp(point); }
  bool placeLocal(NativePoint point) override { return fake_->placeLocal(point); }

private:
  std::shared_ptr<CursorPresentation> fake_;
  int hides_ = 0;
  bool detached_ = false;
};


class SharedKeyboardFocus final : public KeyboardFocus {
public:
  explicit SharedKeyboardFocus(std::shared_ptr<KeyboardFocus> fake) : fake_(std::move(fake)) {}
  bool clear() override { return fake_->clear(); }

private:
  std::shared_ptr<KeyboardFocus> fake_;
};

class SharedJpegCodec final : public JpegCodec {
public:
  explicit SharedJpegCodec(std::shared_ptr<JpegCodec> fake) : fake_(std::move(fake)) {}
  std::optional<PixelSize> readHeader(std::span<const std::uint8_t> jpeg) override { return fake_->readHeader(jpeg); }
  std::expected<std::vector<std::uint8_t>, PlatformError> encode(const VideoPicture& picture, int quality) override {
    return fake_->encode(picture, quality);
  }
  std::expected<VideoPicture, PlatformError> decode(std::span<const std::uint8_t> jpeg, PixelSize maximum) override {
    return fake_->decode(jpeg, maximum);
  }

private:
  std::shared_ptr<JpegCodec> fake_;
};

}  // namespace

Created<InputTap> FakePlatform::createInputTap() {
  if (auto error = take(Service::inputTap)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedInputTap>(inputTap_);
}

Created<CursorPresentation> FakePlatform::createCursorPresentation() {
  if (auto error = take(Service::cursorPresentation)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedCursorPresentation>(cursorPresentation_);
}

Created<ServiceDiscovery> FakePlatform::createServiceDiscovery(Executor& queue) {
  if (auto error = take(Service::serviceDiscovery)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedServiceDiscovery>(serviceDiscovery_, queue);
}

Created<NetworkPath> FakePlatform::createNetworkPath(Executor& queue) {
  if (auto error = take(Service::networkPath)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedNetworkPath>(networkPath_, queue);
}

Created<HostInfo> FakePlatform::createHostInfo() {
  if (auto error = take(Service::hostInfo)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedHostInfo>(hostInfo_);
}

Created<LoginItems> FakePlatform::createLoginItems() {
  if (auto error = take(Service::loginItems)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedLoginItems>(loginItems_);
}

Created<Pasteboard> FakePlatform::createPasteboard() {
  if (auto error = take(Service::pasteboard)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedPasteboard>(pasteboard_);
}

Created<ImageCodec> FakePlatform::createImageCodec() {
  if (auto error = take(Service::imageCodec)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedImageCodec>(imageCodec_);
}

Created<EventPoster> FakePlatform::createEventPoster() {
  if (auto error = take(Service::eventPoster)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedEventPoster>(eventPoster_);
}

Created<CursorControl> FakePlatform::createCursorControl() {
  if (auto error = take(Service::cursorControl)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedCursorControl>(cursorControl_);
}

Created<PermissionProbe> FakePlatform::createPermissionProbe() {
  if (auto error = take(Service::permissionProbe)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedPermissionProbe>(permissionProbe_);
}

Created<InputSources> FakePlatform::createInputSources(Executor& queue) {
  if (auto error = take(Service::inputSources)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedInputSources>(inputSources_, queue);
}

Created<KeyboardCapture> FakePlatform::createKeyboardCapture(Executor& queue) {
  if (auto error = take(Service::keyboardCapture)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedKeyboardCapture>(keyboardCapture_, queue);
}

Created<HotKeyPreferences> FakePlatform::createHotKeyPreferences() {
  if (auto error = take(Service::hotKeyPreferences)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedHotKeyPreferences>(hotKeyPreferences_);
}

Created<DisplayServices> FakePlatform::createDisplayServices(Executor& queue) {
  if (auto error = take(Service::displayServices)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedDisplayServices>(displayServices_, queue);
}

namespace {

// Forwards to the shared fake; screen answers are posted to the queue.
class SharedNativePermissionCheck final : public NativePermissionCheck {
public:
  SharedNativePermissionCheck(std::shared_ptr<NativePermissionCheck> fake, Executor& queue)
      : fake_(std::move(fake)), queue_(queue) {}
  bool accessibilityTrusted() override { return fake_->accessibilityTrusted(); }
  bool listenPreflight() override { return fake_->listenPreflight(); }
  bool canMonitorInput() override { return fake_->canMonitorInput(); }
  bool mayPostEvents() override { return fake_->mayPostEvents(); }
  bool screenCapturePreflight() override { return fake_->screenCapturePreflight(); }
  void checkScreenAccess(std::function<void(bool)> completion) override {
    fake_->checkScreenAccess([&queue = queue_, completion = std::move(completion)](bool captured) {
      queue.async([completion, captured] { completion(captured); });
    });
  }
  void requestAccessibility() override { fake_->requestAccessibility(); }
  void requestInputMonitoring() override { fake_->requestInputMonitoring(); }
  void requestPostEvents() override { fake_->requestPostEvents(); }
  void openSettings(const std::string& url) override { fake_->openSettings(url); }

private:
  std::shared_ptr<NativePermissionCheck> fake_;
  Executor& queue_;
};

class SharedUpdater final : public UpdaterBackend {
public:
  explicit SharedUpdater(std::shared_ptr<UpdaterBackend> fake) : fake_(std::move(fake)) {}
  std::optional<std::string> start(UpdateDriver& driver) override { return fake_->start(driver); }
  bool canCheckForUpdates() const override { return fake_->canCheckForUpdates(); }
  bool automaticallyChecks() const override { return fake_->automaticallyChecks(); }
  void setAutomaticallyChecks(bool on) override { fake_->setAutomaticallyChecks(on); }
  void observe(std::function<void(bool)> canCheckChanged, std::function<void(bool)> automaticChanged) override {
    fake_->observe(std::move(canCheckChanged), std::move(automaticChanged));
  }
  void checkForUpdates() override { fake_->checkForUpdates(); }
  UpdateDriver& standardDriver() override { return fake_->standardDriver(); }

private:
  std::shared_ptr<UpdaterBackend> fake_;
};

}  // namespace

Created<NativePermissionCheck> FakePlatform::createNativePermissionCheck(Executor& queue) {
  if (auto error = take(Service::nativePermissionCheck)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedNativePermissionCheck>(nativePermissionCheck_, queue);
}

Created<UpdaterBackend> FakePlatform::createUpdater() {
  if (auto error = take(Service::updater)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedUpdater>(updater_);
}

Created<HotKeys> FakePlatform::createHotKeys(Executor& queue) {
  if (auto error = take(Service::hotKeys)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedHotKeys>(hotKeys_, queue);
}

Created<LocalActivity> FakePlatform::createLocalActivity(Executor& queue) {
  if (auto error = take(Service::localActivity)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedLocalActivity>(localActivity_, queue);
}

Created<SessionEvents> FakePlatform::createSessionEvents(Executor& queue) {
  if (auto error = take(Service::sessionEvents)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedSessionEvents>(sessionEvents_, queue);
}

Created<KeyboardFocus> FakePlatform::createKeyboardFocus() {
  if (auto error = take(Service::keyboardFocus)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedKeyboardFocus>(keyboardFocus_);
}

Created<FolderOpener> FakePlatform::createFolderOpener(Executor& queue) {
  if (auto error = take(Service::folderOpener)) return std::unexpected(std::move(*error));
  return std::make_unique<FolderOpenerChain>(std::vector<std::shared_ptr<FolderOpener>>{folderOpener_}, queue);
}

namespace {

// One of the radios the platform hands out: the shared fake behind it.
class SharedBluetoothRadio final : public BluetoothRadio {
public:
  explicit SharedBluetoothRadio(std::shared_ptr<FakeBluetoothRadio> fake) : fake_(std::move(fake)) {}
  BluetoothAuthorization authorization() override { return fake_->authorization(); }
  std::unique_ptr<Scanner> makeScanner(ScannerHandlers handlers) override {
    return fake_->makeScanner(std::move(handlers));
  }
  std::unique_ptr<Advertiser> makeAdvertiser(AdvertiserHandlers handlers) override {
    return fake_->makeAdvertiser(std::move(handlers));
  }

private:
  std::shared_ptr<FakeBluetoothRadio> fake_;
};

// Forwards to the shared fake and releases it when destroyed holding
// something, as every assertions object must.
class SharedPowerAssertions final : public PowerAssertions {
public:
  explicit SharedPowerAssertions(std::shared_ptr<PowerAssertions> fake) : fake_(std::move(fake)) {}
  ~SharedPowerAssertions() override {
    if (fake_->held().any()) fake_->release();
  }
  Held acquire(const std::string& reason) override { return fake_->acquire(reason); }
  void release() override { fake_->release(); }
  bool pulse() override { return fake_->pulse(); }
  Held held() const override { return fake_->held(); }

private:
  std::shared_ptr<PowerAssertions> fake_;
};

class SharedScreenEnvironmentSource final : public ScreenEnvironmentSource {
public:
  explicit SharedScreenEnvironmentSource(std::shared_ptr<ScreenEnvironmentSource> fake) : fake_(std::move(fake)) {}
  ScreenEnvironmentReading read() override { return fake_->read(); }
  Created<Watch> watch(std::function<void()> event) override { return fake_->watch(std::move(event)); }

private:
  std::shared_ptr<ScreenEnvironmentSource> fake_;
};

}  // namespace

Created<BluetoothRadio> FakePlatform::createBluetoothRadio(Executor&) {
  if (auto error = take(Service::bluetoothRadio)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedBluetoothRadio>(bluetoothRadio_);
}

Created<PowerHelperLink> FakePlatform::createPowerHelperLink(Executor& queue) {
  if (auto error = take(Service::powerHelperLink)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedPowerHelperLink>(powerHelperLink_, queue);
}

Created<PowerAssertions> FakePlatform::createPowerAssertions() {
  if (auto error = take(Service::powerAssertions)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedPowerAssertions>(powerAssertions_);
}

Created<ScreenEnvironmentSource> FakePlatform::createScreenEnvironmentSource() {
  if (auto error = take(Service::screenEnvironmentSource)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedScreenEnvironmentSource>(screenEnvironmentSource_);
}

namespace {

// One fake paste chord made by the platform, kept alive by what it hands out.
class SharedPasteShortcut final : public PasteShortcut {
public:
  explicit SharedPasteShortcut(std::shared_ptr<FakePasteShortcut> fake) : fake_(std::move(fake)) {}
  Created<Arming> arm(Take take, Taken taken) override { return fake_->arm(std::move(take), std::move(taken)); }
  std::optional<Target> focusedWindow() override { return fake_->focusedWindow(); }

private:
  std::shared_ptr<FakePasteShortcut> fake_;
};

}  // namespace

Created<PasteShortcut> FakePlatform::createPasteShortcut(Executor& queue) {
  auto fake = std::make_shared<FakePasteShortcut>(queue);
  std::lock_guard lock(mutex_);
  pasteShortcut_ = fake;
  return std::make_unique<SharedPasteShortcut>(std::move(fake));
}

FakePasteShortcut* FakePlatform::pasteShortcut() {
  std::lock_guard lock(mutex_);
  return pasteShortcut_.lock().get();
}

void FakePlatform::failCreation(Service service, std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  failures_[static_cast<int>(service)] = std::move(error);
}

int FakePlatform::creationCount(Service service) const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<int>(service)];
}

std::optional<PlatformError> FakePlatform::take(Service service) {
  std::lock_guard lock(mutex_);
  ++counts_[static_cast<int>(service)];
  return failures_[static_cast<int>(service)];
}

Created<VideoEncoder> FakePlatform::createVideoEncoder(const VideoEncoderSettings& settings) {
  if (auto error = take(Service::videoEncoder)) return std::unexpected(std::move(*error));
  return videoEncoders_->make(settings);
}

Created<VideoDecoder> FakePlatform::createVideoDecoder(VideoCodecKind codec) {
  if (auto error = take(Service::videoDecoder)) return std::unexpected(std::move(*error));
  return videoDecoders_->make(codec);
}

Created<JpegCodec> FakePlatform::createJpegCodec() {
  if (auto error = take(Service::jpegCodec)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedJpegCodec>(jpegCodec_);
}

}  // namespace quandrel::platform

namespace quandrel::platform {

namespace {

class SharedFileManagerBridge final : public FileManagerBridge {
public:
  explicit SharedFileManagerBridge(std::shared_ptr<FileManagerBridge> fake) : fake_(std::move(fake)) {}
  std::expected<FileManagerAnswer, PlatformError> shownFolder(const FileManagerWindow& window,
                                                              std::chrono::milliseconds timeout) override {
    return fake_->shownFolder(window, timeout);
  }

private:
  std::shared_ptr<FileManagerBridge> fake_;
};

}  // namespace

namespace {

// Every call forwards to one fake that tests reach through the platform.
class SharedScreenCapture final : public ScreenCapture {
public:
  explicit SharedScreenCapture(std::shared_ptr<FakeScreenCapture> fake) : fake_(std::move(fake)) {}
  bool preflightPermission() override { return fake_->preflightPermission(); }
  void shareableContent(std::function<void(std::expected<ShareableContent, PlatformError>)> completion) override {
    fake_->shareableContent(std::move(completion));
  }
  Created<Stream> createStream(CaptureTarget target, CaptureStreamConfiguration configuration,
                               Stream::Handlers handlers) override {
    return fake_->createStream(target, std::move(configuration), std::move(handlers));
  }
  std::optional<CursorImage> cursorImage() override { return fake_->cursorImage(); }

private:
  std::shared_ptr<FakeScreenCapture> fake_;
};

}  // namespace

Created<ScreenCapture> FakePlatform::createScreenCapture(Executor& queue) {
  if (auto error = take(Service::screenCapture)) return std::unexpected(std::move(*error));
  auto fake = std::make_shared<FakeScreenCapture>(queue);
  {
    std::lock_guard lock(mutex_);
    screenCapture_ = fake;
  }
  return std::make_unique<SharedScreenCapture>(std::move(fake));
}

std::shared_ptr<FakeScreenCapture> FakePlatform::screenCapture() {
  std::lock_guard lock(mutex_);
  return screenCapture_.lock();
}

Created<FileManagerBridge> FakePlatform::createFileManagerBridge() {
  if (auto error = take(Service::fileManagerBridge)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedFileManagerBridge>(fileManagerBridge_);
}

namespace {

// One of the cursor sources the platform hands out: the shared fake behind it.
class SharedCursorShapeSource final : public CursorShapeSource {
public:
  explicit SharedCursorShapeSource(std::shared_ptr<FakeCursorShapeSource> fake) : fake_(std::move(fake)) {}
  std::optional<Sample> current() override { return fake_->current(); }

private:
  std::shared_ptr<FakeCursorShapeSource> fake_;
};

// One of the focus anchors the platform hands out: the shared fake behind it.
// One of the window accesses the platform hands out: the shared fake behind it.
class SharedWindowAccess final : public WindowAccess {
public:
  explicit SharedWindowAccess(std::shared_ptr<FakeWindowAccess> fake) : fake_(std::move(fake)) {}
  bool windowManagerPresent() override { return fake_->windowManagerPresent(); }
  std::vector<AccessWindow> windows(std::optional<std::int32_t> pid) override { return fake_->windows(pid); }
  std::optional<AccessWindow> window(std::uint32_t id) override { return fake_->window(id); }
  std::vector<AccessWindow> windows(const std::vector<std::uint32_t>& ids) override { return fake_->windows(ids); }
  std::optional<std::uint32_t> activeWindow() override { return fake_->activeWindow(); }
  std::optional<std::uint32_t> windowAt(double x, double y) override { return fake_->windowAt(x, y); }
  double backingScale(const DisplayBounds& frame) override { return fake_->backingScale(frame); }
  bool requestActivation(std::uint32_t id) override { return fake_->requestActivation(id); }
  bool requestResize(std::uint32_t id, double width, double height) override {
    return fake_->requestResize(id, width, height);
  }
  bool markOwn(std::uint32_t id, OwnWindow kind) override { return fake_->markOwn(id, kind); }

private:
  std::shared_ptr<FakeWindowAccess> fake_;
};

class SharedFocusAnchor final : public FocusAnchor {
public:
  explicit SharedFocusAnchor(std::shared_ptr<FakeFocusAnchor> fake) : fake_(std::move(fake)) {}
  std::optional<Owner> focused() override { return fake_->focused(); }
  bool isOwn(Owner owner) override { return fake_->isOwn(owner); }
  bool acquire() override { return fake_->acquire(); }
  void release() override { fake_->release(); }
  bool restore(Owner owner) override { return fake_->restore(owner); }

private:
  std::shared_ptr<FakeFocusAnchor> fake_;
};

}  // namespace

Created<CursorShapeSource> FakePlatform::createCursorShapeSource() {
  if (auto error = take(Service::cursorShapeSource)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedCursorShapeSource>(cursorShapeSource_);
}

Created<FocusAnchor> FakePlatform::createFocusAnchor() {
  if (auto error = take(Service::focusAnchor)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedFocusAnchor>(focusAnchor_);
}

Created<WindowAccess> FakePlatform::createWindowAccess() {
  if (auto error = take(Service::windowAccess)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedWindowAccess>(windowAccess_);
}

Created<RunningApplications> FakePlatform::createRunningApplications(Executor& queue) {
  if (auto error = take(Service::runningApplications)) return std::unexpected(std::move(*error));
  return std::make_unique<QueuedRunningApplications>(runningApplications_, queue);
}

Created<ChildProcesses> FakePlatform::createChildProcesses(Executor& queue) {
  if (auto error = take(Service::childProcesses)) return std::unexpected(std::move(*error));
  auto processes = std::make_unique<FakeChildProcesses>(queue);
  lastChildProcesses_ = processes.get();
  return processes;
}

Created<LauncherEntries> FakePlatform::createLauncherEntries() {
  if (auto error = take(Service::launcherEntries)) return std::unexpected(std::move(*error));
  return std::make_unique<SharedLauncherEntries>(launcherEntries_);
}

}  // namespace quandrel::platform
