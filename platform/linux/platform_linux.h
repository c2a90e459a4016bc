#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace quandrel::platform {

class XcbConnection;
class DesktopApplicationIndex;

// The Platform of the program on Linux; the only place that chooses
// backends. Each service's backend is the Linux one unless overridden (see
// `Choices`); a backend that cannot be had is logged with its reason and its
// service's creation returns that error.
//
// Backends are shared: every ServiceDiscovery made uses one Avahi client for
// as long as any of them lives (a new one is connected when none does), and
// every NetworkPath one netlink backend; each service made wraps it in the
// queue decorator for the executor it was made for. Every HostInfo made
// reads hostnamed over the one system bus connection of the sd-bus core;
// its creation waits up to half a second for hostnamed's first answer. The
// login item is the user's XDG autostart entry. The X11 input services
// (event posting, cursor, permissions, input sources) share the display's
// input connection (XcbConnection::shared); every KeyboardCapture made uses
// one capture backend, with its own connection, for as long as any of them
// lives. Hot-key preferences are the defaults: X11 keeps no table of them.
// Every Pasteboard made is the one X11 clipboard backend (its own connection
// to the display, one change count) for as long as any of them lives; image
// codecs are Qt's readers and need no connection. Every HotKeys made uses
// one hot-key backend and every LocalActivity one listener, each with its own
// display connection, for as long as any of them lives; the keyboard focus
// uses the input connection; session events come from logind on the system
// bus. Every BluetoothRadio made follows BlueZ's first adapter over that
// same system bus connection.
class LinuxPlatform final : public Platform {
public:
  // Which backend serves a service.
  enum class Backend {
    native,    // this platform's own backend (avahi, netlink, hostnamed, posix login items, x11)
    fallback,  // the plainer backend where the service has one (posix host info)
    fake,      // the in-memory fake of FakePlatform
    none,      // none: creation reports the service unavailable
  };
  struct Choices {
    Backend serviceDiscovery = Backend::native;
    Backend networkPath = Backend::native;
    Backend hostInfo = Backend::native;
    Backend loginItems = Backend::native;
    Backend pasteboard = Backend::native;
    Backend imageCodec = Backend::native;
    Backend eventPoster = Backend::native;
    Backend cursorControl = Backend::native;
    Backend permissionProbe = Backend::native;
    Backend inputSources = Backend::native;
    Backend keyboardCapture = Backend::native;
    Backend hotKeyPreferences = Backend::native;
    Backend displayServices = Backend::native;
    Backend inputTap = Backend::native;
    Backend cursorPresentation = Backend::native;
    Backend nativePermissionCheck = Backend::native;
    // No native updater: the program is updated through the package manager.
    Backend updater = Backend::none;
    Backend hotKeys = Backend::native;
    Backend localActivity = Backend::native;
    Backend sessionEvents = Backend::native;
    Backend keyboardFocus = Backend::native;
    Backend folderOpener = Backend::native;
    Backend childProcesses = Backend::native;
    Backend bluetoothRadio = Backend::native;
    Backend powerHelperLink = Backend::native;
    Backend powerAssertions = Backend::native;
    Backend screenEnvironmentSource = Backend::native;
    Backend videoEncoder = Backend::native;
    Backend videoDecoder = Backend::native;
    Backend jpegCodec = Backend::native;
    Backend fileManagerBridge = Backend::native;
    Backend pasteShortcut = Backend::native;
    Backend screenCapture = Backend::native;
    Backend cursorShapeSource = Backend::native;
    Backend focusAnchor = Backend::native;
    Backend windowAccess = Backend::native;
    Backend runningApplications = Backend::native;
    Backend launcherEntries = Backend::native;
    // The X display of the X11 backends; empty: $DISPLAY.
    std::string display;
  };

  // The choices the environment names (see platform_linux.cpp); unknown
  // values are logged and leave the default. `getenv` reads one variable.
  static Choices choicesFromEnvironment(const std::function<const char*(const char*)>& getenv);

  LinuxPlatform();
  explicit LinuxPlatform(Choices choices);

  Created<ServiceDiscovery> createServiceDiscovery(Executor& queue) override;
  Created<NetworkPath> createNetworkPath(Executor& queue) override;
  Created<HostInfo> createHostInfo() override;
  Created<LoginItems> createLoginItems() override;
  Created<Pasteboard> createPasteboard() override;
  Created<ImageCodec> createImageCodec() override;
  Created<EventPoster> createEventPoster() override;
  Created<CursorControl> createCursorControl() override;
  Created<PermissionProbe> createPermissionProbe() override;
  Created<InputSources> createInputSources(Executor& queue) override;
  Created<KeyboardCapture> createKeyboardCapture(Executor& queue) override;
  Created<HotKeyPreferences> createHotKeyPreferences() override;
  Created<DisplayServices> createDisplayServices(Executor& queue) override;
  Created<InputTap> createInputTap() override;
  Created<CursorPresentation> createCursorPresentation() override;
  Created<NativePermissionCheck> createNativePermissionCheck(Executor& queue) override;
  Created<UpdaterBackend> createUpdater() override;
  Created<HotKeys> createHotKeys(Executor& queue) override;
  Created<LocalActivity> createLocalActivity(Executor& queue) override;
  Created<SessionEvents> createSessionEvents(Executor& queue) override;
  Created<KeyboardFocus> createKeyboardFocus() override;
  // The session bus's file manager (org.freedesktop.FileManager1), else
  // "xdg-open" started without a shell.
  Created<FolderOpener> createFolderOpener(Executor& queue) override;
  // BlueZ's first adapter over the system bus connection of the sd-bus core.
  Created<BluetoothRadio> createBluetoothRadio(Executor& queue) override;
  // The power helper on the system bus (PowerHelperLinkSdbus); its creation
  // waits up to a second for the bus to say whether systemd and logind are there.
  Created<PowerHelperLink> createPowerHelperLink(Executor& queue) override;
  // logind's idle inhibitor and the X screen saver's suspension, each piece
  // skipped (and logged) where it cannot be had.
  Created<PowerAssertions> createPowerAssertions() override;
  // UPower and logind on the system bus, then RandR and DPMS on the input
  // connection; the X part is skipped (and logged) without a display.
  Created<ScreenEnvironmentSource> createScreenEnvironmentSource() override;
  // libavcodec: H.264 through libx264, HEVC only through VAAPI hardware.
  Created<VideoEncoder> createVideoEncoder(const VideoEncoderSettings& settings) override;
  Created<VideoDecoder> createVideoDecoder(VideoCodecKind codec) override;
  // libturbojpeg.
  Created<JpegCodec> createJpegCodec() override;
  Created<FileManagerBridge> createFileManagerBridge() override;
  Created<PasteShortcut> createPasteShortcut(Executor& queue) override;
  // MIT-SHM, DAMAGE, Composite and XFixes on a connection of its own.
  Created<ScreenCapture> createScreenCapture(Executor& queue) override;
  // XFixes on the input connection.
  Created<CursorShapeSource> createCursorShapeSource() override;
  // An off-screen input-only window on the input connection.
  Created<FocusAnchor> createFocusAnchor() override;
  // The window manager's hints on a connection of their own (the windows
  // role), shared by every window access and registry made.
  Created<WindowAccess> createWindowAccess() override;
  // Names and icons from the desktop's application entries.
  Created<RunningApplications> createRunningApplications(Executor& queue) override;
  Created<ChildProcesses> createChildProcesses(Executor& queue) override;
  // Freedesktop desktop entries (LauncherEntriesXdg).
  Created<LauncherEntries> createLauncherEntries() override;

  // The fakes behind services whose choice is `fake`.
  FakePlatform& fakes() { return fakes_; }

private:
  Created<ServiceDiscovery> avahiServiceDiscovery(Executor& queue);
  std::expected<std::shared_ptr<XcbConnection>, PlatformError> inputConnection() const;
  std::expected<std::shared_ptr<KeyboardCapture>, PlatformError> keyboardCaptureBackend();

  const Choices choices_;
  FakePlatform fakes_;
  std::mutex mutex_;
  std::weak_ptr<ServiceDiscovery> avahi_;
  std::weak_ptr<KeyboardCapture> capture_;
  std::weak_ptr<Pasteboard> clipboard_;
  template <typename Service>
  std::expected<std::shared_ptr<Service>, PlatformError> sharedBackend(std::weak_ptr<Service>& slot,
                                                                       const std::function<Created<Service>()>& make);
  std::weak_ptr<HotKeys> hotKeys_;
  std::weak_ptr<LocalActivity> localActivity_;
  std::shared_ptr<NetworkPath> netlink_;
  std::shared_ptr<DesktopApplicationIndex> desktopApplications_;
};

// The program's one entry point to the platform: FakePlatform when
// QUANDREL_PLATFORM is "fake", else a LinuxPlatform with the per-service
// choices of the environment.
std::unique_ptr<Platform> makePlatform();

}  // namespace quandrel::platform
