#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/fake/fake_bluetooth_radio.h"
#include "platform/fake/fake_cursor_control.h"
#include "platform/fake/fake_cursor_presentation.h"
#include "platform/fake/fake_cursor_shape_source.h"
#include "platform/fake/fake_departure_services.h"
#include "platform/fake/fake_display_services.h"
#include "platform/fake/fake_event_poster.h"
#include "platform/fake/fake_file_manager_bridge.h"
#include "platform/fake/fake_focus_anchor.h"
#include "platform/fake/fake_folder_opener.h"
#include "platform/fake/fake_host_info.h"
#include "platform/fake/fake_hot_key_preferences.h"
#include "platform/fake/fake_hot_keys.h"
#include "platform/fake/fake_image_codec.h"
#include "platform/fake/fake_input_sources.h"
#include "platform/fake/fake_input_tap.h"
#include "platform/fake/fake_jpeg_codec.h"
#include "platform/fake/fake_keyboard_capture.h"
#include "platform/fake/fake_launcher_entries.h"
#include "platform/fake/fake_login_items.h"
#include "platform/fake/fake_native_permission_check.h"
#include "platform/fake/fake_network_path.h"
#include "platform/fake/fake_paste_shortcut.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_permission_probe.h"
#include "platform/fake/fake_power_assertions.h"
#include "platform/fake/fake_power_helper_link.h"
#include "platform/fake/fake_running_applications.h"
#include "platform/fake/fake_screen_capture.h"
#include "platform/fake/fake_screen_environment_source.h"
#include "platform/fake/fake_service_discovery.h"
#include "platform/fake/fake_updater.h"
#include "platform/fake/fake_video_decoder.h"
#include "platform/fake/fake_video_encoder.h"
#include "platform/fake/fake_window_access.h"
#include "platform/platform.h"

namespace quandrel::platform {

class FakeChildProcesses;

// The Platform of tests (and of QUANDREL_PLATFORM=fake): every service is an
// in-memory fake that the test reaches through the accessors below. Services
// made for different executors share one fake of each kind, wrapped in the
// same queue decorators as the Linux backends, so callbacks a test plays
// (FakeServiceDiscovery::deliver, FakeNetworkPath::push) arrive posted to the
// executor each service was made for. The event poster moves the fake
// cursor to the location of every pointer event it posts.
class FakePlatform final : public Platform {
public:
  enum class Service {
    serviceDiscovery,
    networkPath,
    hostInfo,
    loginItems,
    pasteboard,
    imageCodec,
    eventPoster,
    cursorControl,
    permissionProbe,
    inputSources,
    keyboardCapture,
    displayServices,
    inputTap,
    cursorPresentation,
    nativePermissionCheck,
    updater,
    hotKeys,
    localActivity,
    sessionEvents,
    keyboardFocus,
    folderOpener,
    bluetoothRadio,
    powerHelperLink,
    powerAssertions,
    screenEnvironmentSource,
    videoEncoder,
    videoDecoder,
    jpegCodec,
    fileManagerBridge,
    screenCapture,
    cursorShapeSource,
    focusAnchor,
    windowAccess,
    runningApplications,
    childProcesses,
    launcherEntries,
    hotKeyPreferences,  // the last: kServiceCount counts up to it
  };
  static constexpr std::size_t kServiceCount = static_cast<std::size_t>(Service::hotKeyPreferences) + 1;

  Created<ServiceDiscovery> createServiceDiscovery(Executor& queue) override;
  Created<NetworkPath> createNetworkPath(Executor& queue) override;
  Created<HostInfo> createHostInfo() override;
  Created<LoginItems> createLoginItems() override;
  // Every pasteboard made is the one fake `pasteboard()`, every codec the one
  // fake `imageCodec()`.
  Created<Pasteboard> createPasteboard() override;
  Created<ImageCodec> createImageCodec() override;

  Created<EventPoster> createEventPoster() override;
  Created<CursorControl> createCursorControl() override;
  Created<PermissionProbe> createPermissionProbe() override;
  Created<InputSources> createInputSources(Executor& queue) override;
  Created<KeyboardCapture> createKeyboardCapture(Executor& queue) override;
  Created<HotKeyPreferences> createHotKeyPreferences() override;
  Created<DisplayServices> createDisplayServices(Executor& queue) override;
  // Screen checks of every check made wait in the one fake until the test
  // answers them; answers arrive posted to `queue`.
  Created<NativePermissionCheck> createNativePermissionCheck(Executor& queue) override;
  // Every updater made is the one fake `updater()`.
  Created<UpdaterBackend> createUpdater() override;
  Created<HotKeys> createHotKeys(Executor& queue) override;
  Created<LocalActivity> createLocalActivity(Executor& queue) override;
  Created<SessionEvents> createSessionEvents(Executor& queue) override;
  Created<KeyboardFocus> createKeyboardFocus() override;
  // Every tap made forwards to the one fake `inputTap()`. Every presentation
  // made forwards to the one fake `cursorPresentation()` and counts its own
  // hides, showing those still outstanding (and attaching the mouse) when
  // destroyed.
  Created<InputTap> createInputTap() override;
  Created<CursorPresentation> createCursorPresentation() override;
  // Every opener made is the one fake `folderOpener()` behind the checks
  // and the queue of a FolderOpenerChain.
  Created<FolderOpener> createFolderOpener(Executor& queue) override;
  // Every radio made forwards to the one fake `bluetoothRadio()`, whose
  // handlers run when the test plays them (on the test's thread).
  Created<BluetoothRadio> createBluetoothRadio(Executor& queue) override;
  // Every link made forwards to the one fake `powerHelperLink()`.
  Created<PowerHelperLink> createPowerHelperLink(Executor& queue) override;
  // Every assertions object made forwards to the one fake
  // `powerAssertions()` and releases it when destroyed holding something.
  Created<PowerAssertions> createPowerAssertions() override;
  // Every source made forwards to the one fake `screenEnvironmentSource()`.
  Created<ScreenEnvironmentSource> createScreenEnvironmentSource() override;
  // Encoders and decoders of the made-up bitstream of `videoEncoders()`,
  // with the knobs of `videoEncoders()` and `videoDecoders()`; every JPEG
  // codec made forwards to the one fake `jpegCodec()`.
  Created<VideoEncoder> createVideoEncoder(const VideoEncoderSettings& settings) override;
  Created<VideoDecoder> createVideoDecoder(VideoCodecKind codec) override;
  Created<JpegCodec> createJpegCodec() override;
  // Every bridge made forwards to the one fake `fileManagerBridge()`.
  Created<FileManagerBridge> createFileManagerBridge() override;
  // Every paste chord made is a new fake on its queue; the last one made is
  // `pasteShortcut()` (null before the first) for as long as it lives.
  Created<PasteShortcut> createPasteShortcut(Executor& queue) override;
  FakePasteShortcut* pasteShortcut();
  // A new fake for `queue` each time; `screenCapture()` is the latest made.
  Created<ScreenCapture> createScreenCapture(Executor& queue) override;
  // Every source made forwards to the one fake `cursorShapeSource()`, every
  // anchor to the one fake `focusAnchor()`.
  Created<CursorShapeSource> createCursorShapeSource() override;
  Created<FocusAnchor> createFocusAnchor() override;
  // Every window access made forwards to the one fake `windowAccess()`;
  // every registry made to the one fake `runningApplications()`, with its
  // notices posted to `queue`.
  Created<WindowAccess> createWindowAccess() override;
  Created<RunningApplications> createRunningApplications(Executor& queue) override;
  // Every service made is a FakeChildProcesses of its own: nothing starts.
  Created<ChildProcesses> createChildProcesses(Executor& queue) override;
  // The one made last (its launches), while its owner keeps it; none before.
  FakeChildProcesses* lastChildProcesses() const { return lastChildProcesses_; }
  // Every entries service made forwards to the one fake `launcherEntries()`.
  Created<LauncherEntries> createLauncherEntries() override;

  // Knob: while set, creating `service` fails with `error`.
  void failCreation(Service service, std::optional<PlatformError> error);
  // How many times `service` was asked for, failed requests included.
  int creationCount(Service service) const;

  FakeServiceDiscovery& serviceDiscovery() { return *serviceDiscovery_; }
  FakeNetworkPath& networkPath() { return *networkPath_; }
  FakeHostInfo& hostInfo() { return *hostInfo_; }
  FakeLoginItems& loginItems() { return *loginItems_; }
  FakePasteboard& pasteboard() { return *pasteboard_; }
  FakeImageCodec& imageCodec() { return *imageCodec_; }
  FakeEventPoster& eventPoster() { return *eventPoster_; }
  FakeCursorControl& cursorControl() { return *cursorControl_; }
  FakePermissionProbe& permissionProbe() { return *permissionProbe_; }
  FakeInputSources& inputSources() { return *inputSources_; }
  FakeKeyboardCapture& keyboardCapture() { return *keyboardCapture_; }
  FakeHotKeyPreferences& hotKeyPreferences() { return *hotKeyPreferences_; }
  FakeDisplayServices& displayServices() { return *displayServices_; }
  FakeInputTap& inputTap() { return *inputTap_; }
  FakeCursorPresentation& cursorPresentation() { return *cursorPresentation_; }
  FakeNativePermissionCheck& nativePermissionCheck() { return *nativePermissionCheck_; }
  FakeUpdater& updater() { return *updater_; }
  FakeHotKeys& hotKeys() { return *hotKeys_; }
  FakeLocalActivity& localActivity() { return *localActivity_; }
  FakeSessionEvents& sessionEvents() { return *sessionEvents_; }
  FakeKeyboardFocus& keyboardFocus() { return *keyboardFocus_; }
  FakeFolderOpener& folderOpener() { return *folderOpener_; }
  FakeBluetoothRadio& bluetoothRadio() { return *bluetoothRadio_; }
  FakePowerHelperLink& powerHelperLink() { return *powerHelperLink_; }
  FakePowerAssertions& powerAssertions() { return *powerAssertions_; }
  FakeScreenEnvironmentSource& screenEnvironmentSource() { return *screenEnvironmentSource_; }
  FakeVideoEncoders& videoEncoders() { return *videoEncoders_; }
  FakeVideoDecoders& videoDecoders() { return *videoDecoders_; }
  FakeJpegCodec& jpegCodec() { return *jpegCodec_; }
  FakeFileManagerBridge& fileManagerBridge() { return *fileManagerBridge_; }
  // The latest screen capture made and still alive; null when none is.
  std::shared_ptr<FakeScreenCapture> screenCapture();
  FakeCursorShapeSource& cursorShapeSource() { return *cursorShapeSource_; }
  FakeFocusAnchor& focusAnchor() { return *focusAnchor_; }
  FakeWindowAccess& windowAccess() { return *windowAccess_; }
  FakeRunningApplications& runningApplications() { return *runningApplications_; }
  FakeLauncherEntries& launcherEntries() { return *launcherEntries_; }

private:
  std::optional<PlatformError> take(Service service);

  mutable std::mutex mutex_;
  std::optional<PlatformError> failures_[kServiceCount];
  int counts_[kServiceCount] = {};
  std::shared_ptr<FakeServiceDiscovery> serviceDiscovery_ = std::make_shared<FakeServiceDiscovery>();
  std::shared_ptr<FakeNetworkPath> networkPath_ = std::make_shared<FakeNetworkPath>();
  std::shared_ptr<FakeHostInfo> hostInfo_ = std::make_shared<FakeHostInfo>();
  std::shared_ptr<FakeLoginItems> loginItems_ = std::make_shared<FakeLoginItems>();
  std::shared_ptr<FakePasteboard> pasteboard_ = std::make_shared<FakePasteboard>();
  std::shared_ptr<FakeImageCodec> imageCodec_ = std::make_shared<FakeImageCodec>();
  std::shared_ptr<FakeCursorControl> cursorControl_ = std::make_shared<FakeCursorControl>();
  std::shared_ptr<FakeEventPoster> eventPoster_ = std::make_shared<FakeEventPoster>(cursorControl_);
  std::shared_ptr<FakePermissionProbe> permissionProbe_ = std::make_shared<FakePermissionProbe>();
  std::shared_ptr<FakeInputSources> inputSources_ = std::make_shared<FakeInputSources>();
  std::shared_ptr<FakeKeyboardCapture> keyboardCapture_ = std::make_shared<FakeKeyboardCapture>();
  std::shared_ptr<FakeHotKeyPreferences> hotKeyPreferences_ = std::make_shared<FakeHotKeyPreferences>();
  std::shared_ptr<FakeDisplayServices> displayServices_ = std::make_shared<FakeDisplayServices>();
  std::shared_ptr<FakeInputTap> inputTap_ = std::make_shared<FakeInputTap>();
  std::shared_ptr<FakeCursorPresentation> cursorPresentation_ = std::make_shared<FakeCursorPresentation>();
  std::shared_ptr<FakeNativePermissionCheck> nativePermissionCheck_ = std::make_shared<FakeNativePermissionCheck>();
  std::shared_ptr<FakeUpdater> updater_ = std::make_shared<FakeUpdater>();
  std::shared_ptr<FakeHotKeys> hotKeys_ = std::make_shared<FakeHotKeys>();
  std::shared_ptr<FakeLocalActivity> localActivity_ = std::make_shared<FakeLocalActivity>();
  FakeChildProcesses* lastChildProcesses_ = nullptr;
  std::shared_ptr<FakeLauncherEntries> launcherEntries_ = std::make_shared<FakeLauncherEntries>();
  std::shared_ptr<FakeSessionEvents> sessionEvents_ = std::make_shared<FakeSessionEvents>();
  std::shared_ptr<FakeKeyboardFocus> keyboardFocus_ = std::make_shared<FakeKeyboardFocus>();
  std::shared_ptr<FakeFolderOpener> folderOpener_ = std::make_shared<FakeFolderOpener>();
  std::shared_ptr<FakeBluetoothRadio> bluetoothRadio_ = std::make_shared<FakeBluetoothRadio>();
  std::shared_ptr<FakePowerHelperLink> powerHelperLink_ = std::make_shared<FakePowerHelperLink>();
  std::shared_ptr<FakePowerAssertions> powerAssertions_ = std::make_shared<FakePowerAssertions>();
  std::shared_ptr<FakeScreenEnvironmentSource> screenEnvironmentSource_ =
      std::make_shared<FakeScreenEnvironmentSource>();
  std::shared_ptr<FakeVideoEncoders> videoEncoders_ = std::make_shared<FakeVideoEncoders>();
  std::shared_ptr<FakeVideoDecoders> videoDecoders_ = std::make_shared<FakeVideoDecoders>();
  std::shared_ptr<FakeJpegCodec> jpegCodec_ = std::make_shared<FakeJpegCodec>();
  std::shared_ptr<FakeFileManagerBridge> fileManagerBridge_ = std::make_shared<FakeFileManagerBridge>();
  std::weak_ptr<FakePasteShortcut> pasteShortcut_;
  std::weak_ptr<FakeScreenCapture> screenCapture_;
  std::shared_ptr<FakeCursorShapeSource> cursorShapeSource_ = std::make_shared<FakeCursorShapeSource>();
  std::shared_ptr<FakeFocusAnchor> focusAnchor_ = std::make_shared<FakeFocusAnchor>();
  std::shared_ptr<FakeWindowAccess> windowAccess_ = std::make_shared<FakeWindowAccess>();
  std::shared_ptr<FakeRunningApplications> runningApplications_ = std::make_shared<FakeRunningApplications>();
};

}  // namespace quandrel::platform
