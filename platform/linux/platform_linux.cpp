#include "platform/linux/platform_linux.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/combined_power_assertions.h"
#include "platform/combined_screen_environment_source.h"
#include "platform/folder_opener_chain.h"
#include "platform/linux/avahi/service_discovery_avahi.h"
#include "platform/linux/child_processes_posix.h"
#include "platform/linux/clipboard/pasteboard_xcb.h"
#include "platform/linux/dbus/bluetooth_radio_bluez.h"
#include "platform/linux/dbus/file_manager_bridge_dbus.h"
#include "platform/linux/dbus/folder_opener_file_manager.h"
#include "platform/linux/dbus/host_info_hostnamed.h"
#include "platform/linux/dbus/power_assertions_logind.h"
#include "platform/linux/dbus/power_helper_link_sdbus.h"
#include "platform/linux/dbus/screen_environment_source_dbus.h"
#include "platform/linux/dbus/session_events_logind.h"
#include "platform/linux/desktop_application_index.h"
#include "platform/linux/ffmpeg/jpeg_codec_turbojpeg.h"
#include "platform/linux/ffmpeg/video_decoder_ffmpeg.h"
#include "platform/linux/ffmpeg/video_encoder_ffmpeg.h"
#include "platform/linux/folder_opener_xdg.h"
#include "platform/linux/host_info_posix.h"
#include "platform/linux/hot_key_preferences_defaults.h"
#include "platform/linux/launcher_entries_xdg.h"
#include "platform/linux/login_items_posix.h"
#include "platform/linux/netlink/network_path_netlink.h"
#include "platform/linux/platform_logger.h"
#include "platform/linux/qt/image_codec_qt.h"
#include "platform/linux/xcb/cursor_control_xcb.h"
#include "platform/linux/xcb/cursor_presentation_xcb.h"
#include "platform/linux/xcb/cursor_shape_source_xcb.h"
#include "platform/linux/xcb/display_services_xcb.h"
#include "platform/linux/xcb/event_poster_xcb.h"
#include "platform/linux/xcb/focus_anchor_xcb.h"
#include "platform/linux/xcb/hot_keys_xcb.h"
#include "platform/linux/xcb/input_sources_xcb.h"
#include "platform/linux/xcb/input_tap_xcb.h"
#include "platform/linux/xcb/keyboard_capture_xcb.h"
#include "platform/linux/xcb/keyboard_focus_xcb.h"
#include "platform/linux/xcb/local_activity_xcb.h"
#include "platform/linux/xcb/native_permission_check_xcb.h"
#include "platform/linux/xcb/paste_shortcut_xcb.h"
#include "platform/linux/xcb/permission_probe_xcb.h"
#include "platform/linux/xcb/running_applications_xcb.h"
#include "platform/linux/xcb/screen_capture_xcb.h"
#include "platform/linux/xcb/screen_environment_source_xcb.h"
#include "platform/linux/xcb/screensaver_assertions_xcb.h"
#include "platform/linux/xcb/window_access_xcb.h"
#include "platform/queued_departure_services.h"
#include "platform/queued_display_services.h"
#include "platform/queued_power_helper_link.h"
#include "platform/queued_running_applications.h"
#include "platform/queued_services.h"
#include "platform/shared_services.h"
#include "runtime/logger.h"

// Environment:
//   QUANDREL_PLATFORM=fake                   every service is a fake (FakePlatform)
//   QUANDREL_PLATFORM=linux, or unset        the Linux backends, with these overrides:
//   QUANDREL_PLATFORM_SERVICE_DISCOVERY=avahi|fake|none
//   QUANDREL_PLATFORM_NETWORK_PATH=netlink|fake|none
//   QUANDREL_PLATFORM_HOST_INFO=hostnamed|posix|fake|none
//   QUANDREL_PLATFORM_LOGIN_ITEMS=posix|fake|none
//   QUANDREL_PLATFORM_PASTEBOARD=xcb|fake|none
//   QUANDREL_PLATFORM_IMAGE_CODEC=qt|fake|none
//   QUANDREL_PLATFORM_EVENT_POSTER, _CURSOR_CONTROL, _PERMISSION_PROBE,
//   _INPUT_SOURCES, _KEYBOARD_CAPTURE, _HOT_KEY_PREFERENCES=x11|fake|none
//   QUANDREL_PLATFORM_BLUETOOTH_RADIO=bluez|fake|none
//   QUANDREL_PLATFORM_POWER_ASSERTIONS, _SCREEN_ENVIRONMENT_SOURCE=linux|fake|none
//   QUANDREL_PLATFORM_VIDEO_ENCODER, _VIDEO_DECODER=ffmpeg|fake|none
//   QUANDREL_PLATFORM_JPEG_CODEC=turbojpeg|fake|none
//   QUANDREL_PLATFORM_FILE_MANAGER_BRIDGE=dbus|fake|none
//   QUANDREL_PLATFORM_SCREEN_CAPTURE=x11|fake|none
//   QUANDREL_PLATFORM_CURSOR_SHAPE_SOURCE, _FOCUS_ANCHOR=x11|fake|none
//   QUANDREL_PLATFORM_WINDOW_ACCESS, _RUNNING_APPLICATIONS=x11|fake|none
//   QUANDREL_PLATFORM_LAUNCHER_ENTRIES=xdg|fake|none
// A service's variable is named after its interface in upper snake case; its
// value is the Linux backend's name, the name of its plainer fallback where
// it has one, "fake", or "none" (the service is then unavailable, as on a
// machine without it).

namespace quandrel::platform {

namespace {

constexpr const char* kPlatformVariable = "QUANDREL_PLATFORM";

PlatformError skipped(std::string_view service, std::string_view backend, PlatformError error) {
  platformLogger().notice("{} backend {} skipped: {}", {pub(service), pub(backend), pub(error.reason)});
  return error;
}

PlatformError switchedOff(std::string_view service, std::string_view variable) {
  return skipped(service, "(any)", PlatformError::unavailable(std::string(variable) + " is \"none\""));
}

struct ServiceVariable {
  const char* variable;
  const char* linuxName;
  LinuxPlatform::Backend LinuxPlatform::Choices::*choice;
  // The fallback backend's name, where the service has one.
  const char* fallbackName = nullptr;
};

constexpr ServiceVariable kServiceVariables[] = {
    {"QUANDREL_PLATFORM_SERVICE_DISCOVERY", "avahi", &LinuxPlatform::Choices::serviceDiscovery},
    {"QUANDREL_PLATFORM_NETWORK_PATH", "netlink", &LinuxPlatform::Choices::networkPath},
    {"QUANDREL_PLATFORM_HOST_INFO", "hostnamed", &LinuxPlatform::Choices::hostInfo, "posix"},
    {"QUANDREL_PLATFORM_LOGIN_ITEMS", "posix", &LinuxPlatform::Choices::loginItems},
    {"QUANDREL_PLATFORM_PASTEBOARD", "xcb", &LinuxPlatform::Choices::pasteboard},
    {"QUANDREL_PLATFORM_IMAGE_CODEC", "qt", &LinuxPlatform::Choices::imageCodec},
    {"QUANDREL_PLATFORM_EVENT_POSTER", "x11", &LinuxPlatform::Choices::eventPoster},
    {"QUANDREL_PLATFORM_CURSOR_CONTROL", "x11", &LinuxPlatform::Choices::cursorControl},
    {"QUANDREL_PLATFORM_PERMISSION_PROBE", "x11", &LinuxPlatform::Choices::permissionProbe},
    {"QUANDREL_PLATFORM_INPUT_SOURCES", "x11", &LinuxPlatform::Choices::inputSources},
    {"QUANDREL_PLATFORM_KEYBOARD_CAPTURE", "x11", &LinuxPlatform::Choices::keyboardCapture},
    {"QUANDREL_PLATFORM_HOT_KEY_PREFERENCES", "x11", &LinuxPlatform::Choices::hotKeyPreferences},
    {"QUANDREL_PLATFORM_DISPLAY_SERVICES", "x11", &LinuxPlatform::Choices::displayServices},
    {"QUANDREL_PLATFORM_INPUT_TAP", "x11", &LinuxPlatform::Choices::inputTap},
    {"QUANDREL_PLATFORM_CURSOR_PRESENTATION", "x11", &LinuxPlatform::Choices::cursorPresentation},
    {"QUANDREL_PLATFORM_NATIVE_PERMISSION_CHECK", "x11", &LinuxPlatform::Choices::nativePermissionCheck},
    {"QUANDREL_PLATFORM_UPDATER", "none", &LinuxPlatform::Choices::updater},
    {"QUANDREL_PLATFORM_HOT_KEYS", "x11", &LinuxPlatform::Choices::hotKeys},
    {"QUANDREL_PLATFORM_LOCAL_ACTIVITY", "x11", &LinuxPlatform::Choices::localActivity},
    {"QUANDREL_PLATFORM_SESSION_EVENTS", "logind", &LinuxPlatform::Choices::sessionEvents},
    {"QUANDREL_PLATFORM_KEYBOARD_FOCUS", "x11", &LinuxPlatform::Choices::keyboardFocus},
    {"QUANDREL_PLATFORM_FOLDER_OPENER", "xdg", &LinuxPlatform::Choices::folderOpener},
    {"QUANDREL_PLATFORM_CHILD_PROCESSES", "posix", &LinuxPlatform::Choices::childProcesses},
    {"QUANDREL_PLATFORM_BLUETOOTH_RADIO", "bluez", &LinuxPlatform::Choices::bluetoothRadio},
    {"QUANDREL_PLATFORM_POWER_HELPER_LINK", "sdbus", &LinuxPlatform::Choices::powerHelperLink},
    {"QUANDREL_PLATFORM_POWER_ASSERTIONS", "linux", &LinuxPlatform::Choices::powerAssertions},
    {"QUANDREL_PLATFORM_SCREEN_ENVIRONMENT_SOURCE", "linux", &LinuxPlatform::Choices::screenEnvironmentSource},
    {"QUANDREL_PLATFORM_VIDEO_ENCODER", "ffmpeg", &LinuxPlatform::Choices::videoEncoder},
    {"QUANDREL_PLATFORM_VIDEO_DECODER", "ffmpeg", &LinuxPlatform::Choices::videoDecoder},
    {"QUANDREL_PLATFORM_JPEG_CODEC", "turbojpeg", &LinuxPlatform::Choices::jpegCodec},
    {"QUANDREL_PLATFORM_FILE_MANAGER_BRIDGE", "dbus", &LinuxPlatform::Choices::fileManagerBridge},
    {"QUANDREL_PLATFORM_PASTE_SHORTCUT", "x11", &LinuxPlatform::Choices::pasteShortcut},
    {"QUANDREL_PLATFORM_SCREEN_CAPTURE", "x11", &LinuxPlatform::Choices::screenCapture},
    {"QUANDREL_PLATFORM_CURSOR_SHAPE_SOURCE", "x11", &LinuxPlatform::Choices::cursorShapeSource},
    {"QUANDREL_PLATFORM_FOCUS_ANCHOR", "x11", &LinuxPlatform::Choices::focusAnchor},
    {"QUANDREL_PLATFORM_WINDOW_ACCESS", "x11", &LinuxPlatform::Choices::windowAccess},
    {"QUANDREL_PLATFORM_RUNNING_APPLICATIONS", "x11", &LinuxPlatform::Choices::runningApplications},
    {"QUANDREL_PLATFORM_LAUNCHER_ENTRIES", "xdg", &LinuxPlatform::Choices::launcherEntries},
};

// The environment variable that chooses the backend of `choice`.
constexpr const char* variableOf(LinuxPlatform::Backend LinuxPlatform::Choices::*choice) {
  for (const auto& service : kServiceVariables) {
    if (service.choice == choice) return service.variable;
  }
  return "";
}

// An input service: the fake or nothing when chosen, else its X11 backend,
// whose failure to start is logged with its reason. "fallback" names none.
template <typename Service>
Created<Service> inputService(LinuxPlatform::Backend backend, std::string_view service, const char* variable,
                              const std::function<Created<Service>()>& fake,
                              const std::function<Created<Service>()>& x11) {
  switch (backend) {
    case LinuxPlatform::Backend::fake:
      return fake();
    case LinuxPlatform::Backend::none:
      return std::unexpected(switchedOff(service, variable));
    case LinuxPlatform::Backend::native:
    case LinuxPlatform::Backend::fallback:
      break;
  }
  auto made = x11();
  if (!made) return std::unexpected(skipped(service, "x11", made.error()));
  return made;
}

// `made` as the interface it implements.
template <typename Service, typename Backend>
Created<Service> served(Created<Backend> made) {
  if (!made) return std::unexpected(made.error());
  return std::unique_ptr<Service>(std::move(*made));
}

}  // namespace

LinuxPlatform::Choices LinuxPlatform::choicesFromEnvironment(const std::function<const char*(const char*)>& getenv) {
  Choices choices;
  for (const auto& service : kServiceVariables) {
    const char* value = getenv(service.variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view text(value);
    if (text == service.linuxName) {
      choices.*service.choice = Backend::native;
    } else if (service.fallbackName != nullptr && text == service.fallbackName) {
      choices.*service.choice = Backend::fallback;
    } else if (text == "fake") {
      choices.*service.choice = Backend::fake;
    } else if (text == "none") {
      choices.*service.choice = Backend::none;
    } else {
      platformLogger().error("{} names no backend; using {}", {pub(service.variable), pub(service.linuxName)});
    }
  }
  return choices;
}

LinuxPlatform::LinuxPlatform() : LinuxPlatform(Choices{}) {}

LinuxPlatform::LinuxPlatform(Choices choices)
    : choices_(choices), netlink_(std::make_shared<NetworkPathNetlink>()) {}

Created<ServiceDiscovery> LinuxPlatform::createServiceDiscovery(Executor& queue) {
  switch (choices_.serviceDiscovery) {
    case Backend::fake:
      return fakes_.createServiceDiscovery(queue);
    case Backend::none:
      return std::unexpected(switchedOff("Service discovery", variableOf(&LinuxPlatform::Choices::serviceDiscovery)));
    case Backend::native:
    case Backend::fallback:
      break;
  }
  return avahiServiceDiscovery(queue);
}

Created<ServiceDiscovery> LinuxPlatform::avahiServiceDiscovery(Executor& queue) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<ServiceDiscovery> backend = avahi_.lock();
  if (!backend) {
    auto made = ServiceDiscoveryAvahi::make();
    if (!made) return std::unexpected(skipped("Service discovery", "avahi", made.error()));
    backend = std::shared_ptr<ServiceDiscovery>(std::move(*made));
    avahi_ = backend;
  }
  return std::make_unique<QueuedServiceDiscovery>(std::move(backend), queue);
}

Created<NetworkPath> LinuxPlatform::createNetworkPath(Executor& queue) {
  switch (choices_.networkPath) {
    case Backend::fake:
      return fakes_.createNetworkPath(queue);
    case Backend::none:
      return std::unexpected(switchedOff("Network path", variableOf(&LinuxPlatform::Choices::networkPath)));
    case Backend::native:
    case Backend::fallback:
      break;
  }
  return std::make_unique<QueuedNetworkPath>(netlink_, queue);
}

Created<HostInfo> LinuxPlatform::createHostInfo() {
  switch (choices_.hostInfo) {
    case Backend::fake:
      return fakes_.createHostInfo();
    case Backend::none:
      return std::unexpected(switchedOff("Host info", variableOf(&LinuxPlatform::Choices::hostInfo)));
    case Backend::fallback:
      return std::make_unique<HostInfoPosix>();
    case Backend::native:
      break;
  }
  return HostInfoHostnamed::make(DbusConnection::shared(DbusBus::system), std::make_unique<HostInfoPosix>());
}

Created<LauncherEntries> LinuxPlatform::createLauncherEntries() {
  switch (choices_.launcherEntries) {
    case Backend::fake:
      return fakes_.createLauncherEntries();
    case Backend::none:
      return std::unexpected(switchedOff("Launcher entries", variableOf(&LinuxPlatform::Choices::launcherEntries)));
    case Backend::native:
    case Backend::fallback:
      break;
  }
  return std::make_unique<LauncherEntriesXdg>();
}

Created<LoginItems> LinuxPlatform::createLoginItems() {
  switch (choices_.loginItems) {
    case Backend::fake:
      return fakes_.createLoginItems();
    case Backend::none:
      return std::unexpected(switchedOff("Login items", variableOf(&LinuxPlatform::Choices::loginItems)));
    case Backend::native:
    case Backend::fallback:
      break;
  }
  auto made = LoginItemsPosix::make();
  if (!made) return std::unexpected(skipped("Login items", "posix", made.error()));
  return made;
}

std::expected<std::shared_ptr<XcbConnection>, PlatformError> LinuxPlatform::inputConnection() const {
  return XcbConnection::shared(XcbRole::input, choices_.display);
}

Created<EventPoster> LinuxPlatform::createEventPoster() {
  return inputService<EventPoster>(
      choices_.eventPoster, "Event poster", variableOf(&LinuxPlatform::Choices::eventPoster),
      [this] { return fakes_.createEventPoster(); },
      [this]() -> Created<EventPoster> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        return served<EventPoster>(EventPosterXcb::make(*connection));
      });
}

Created<CursorControl> LinuxPlatform::createCursorControl() {
  return inputService<CursorControl>(
      choices_.cursorControl, "Cursor control", variableOf(&LinuxPlatform::Choices::cursorControl),
      [this] { return fakes_.createCursorControl(); },
      [this]() -> Created<CursorControl> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        return served<CursorControl>(CursorControlXcb::make(*connection));
      });
}

Created<PermissionProbe> LinuxPlatform::createPermissionProbe() {
  return inputService<PermissionProbe>(
      choices_.permissionProbe, "Permission probe", variableOf(&LinuxPlatform::Choices::permissionProbe),
      [this] { return fakes_.createPermissionProbe(); },
      [this]() -> Created<PermissionProbe> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        return served<PermissionProbe>(PermissionProbeXcb::make(*connection));
      });
}

Created<InputSources> LinuxPlatform::createInputSources(Executor& queue) {
  return inputService<InputSources>(
      choices_.inputSources, "Input sources", variableOf(&LinuxPlatform::Choices::inputSources),
      [this, &queue] { return fakes_.createInputSources(queue); },
      [this, &queue]() -> Created<InputSources> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        auto made = InputSourcesXcb::make(*connection);
        if (!made) return std::unexpected(made.error());
        return std::make_unique<QueuedInputSources>(std::shared_ptr<InputSources>(std::move(*made)), queue);
      });
}

Created<KeyboardCapture> LinuxPlatform::createKeyboardCapture(Executor& queue) {
  return inputService<KeyboardCapture>(
      choices_.keyboardCapture, "Keyboard capture", variableOf(&LinuxPlatform::Choices::keyboardCapture),
      [this, &queue] { return fakes_.createKeyboardCapture(queue); },
      [this, &queue]() -> Created<KeyboardCapture> {
        auto backend = keyboardCaptureBackend();
        if (!backend) return std::unexpected(backend.error());
        return std::make_unique<QueuedKeyboardCapture>(std::move(*backend), queue);
      });
}

std::expected<std::shared_ptr<KeyboardCapture>, PlatformError> LinuxPlatform::keyboardCaptureBackend() {
  std::lock_guard lock(mutex_);
  std::shared_ptr<KeyboardCapture> backend = capture_.lock();
  if (!backend) {
    auto made = KeyboardCaptureXcb::make(choices_.display);
    if (!made) return std::unexpected(made.error());
    backend = std::shared_ptr<KeyboardCapture>(std::move(*made));
    capture_ = backend;
  }
  return backend;
}

Created<HotKeyPreferences> LinuxPlatform::createHotKeyPreferences() {
  return inputService<HotKeyPreferences>(
      choices_.hotKeyPreferences, "Hot key preferences", variableOf(&LinuxPlatform::Choices::hotKeyPreferences),
      [this] { return fakes_.createHotKeyPreferences(); },
      []() -> Created<HotKeyPreferences> { return std::make_unique<HotKeyPreferencesDefaults>(); });
}

Created<DisplayServices> LinuxPlatform::createDisplayServices(Executor& queue) {
  return inputService<DisplayServices>(
      choices_.displayServices, "Display services", variableOf(&LinuxPlatform::Choices::displayServices),
      [this, &queue] { return fakes_.createDisplayServices(queue); },
      [this, &queue]() -> Created<DisplayServices> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        auto made = DisplayServicesXcb::make(*connection);
        if (!made) return std::unexpected(made.error());
        return std::make_unique<QueuedDisplayServices>(std::shared_ptr<DisplayServices>(std::move(*made)), queue);
      });
}

Created<InputTap> LinuxPlatform::createInputTap() {
  return inputService<InputTap>(
      choices_.inputTap, "Input tap", variableOf(&LinuxPlatform::Choices::inputTap),
      [this] { return fakes_.createInputTap(); },
      [this]() -> Created<InputTap> { return served<InputTap>(InputTapXcb::make(choices_.display)); });
}

Created<CursorPresentation> LinuxPlatform::createCursorPresentation() {
  return inputService<CursorPresentation>(
      choices_.cursorPresentation, "Cursor presentation", variableOf(&LinuxPlatform::Choices::cursorPresentation),
      [this] { return fakes_.createCursorPresentation(); },
      [this]() -> Created<CursorPresentation> {
        return served<CursorPresentation>(CursorPresentationXcb::make(choices_.display));
      });
}

Created<NativePermissionCheck> LinuxPlatform::createNativePermissionCheck(Executor& queue) {
  return inputService<NativePermissionCheck>(
      choices_.nativePermissionCheck, "Native permission check",
      variableOf(&LinuxPlatform::Choices::nativePermissionCheck),
      [this, &queue] { return fakes_.createNativePermissionCheck(queue); },
      [this, &queue]() -> Created<NativePermissionCheck> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        return served<NativePermissionCheck>(NativePermissionCheckXcb::make(*connection, queue, choices_.display));
      });
}

// The program is updated through the system's package manager: there is no
// updater of its own, only the fake when chosen.
Created<UpdaterBackend> LinuxPlatform::createUpdater() {
  if (choices_.updater == Backend::fake) return fakes_.createUpdater();
  return std::unexpected(
      skipped("Updater", "(any)", PlatformError::unavailable("updated through the system's package manager")));
}

// The one backend of a service that every service made shares, made anew
// when none is left.
template <typename Service>
std::expected<std::shared_ptr<Service>, PlatformError> LinuxPlatform::sharedBackend(
    std::weak_ptr<Service>& slot, const std::function<Created<Service>()>& make) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Service> backend = slot.lock();
  if (!backend) {
    auto made = make();
    if (!made) return std::unexpected(made.error());
    backend = std::shared_ptr<Service>(std::move(*made));
    slot = backend;
  }
  return backend;
}

Created<HotKeys> LinuxPlatform::createHotKeys(Executor& queue) {
  return inputService<HotKeys>(
      choices_.hotKeys, "Hot keys", variableOf(&LinuxPlatform::Choices::hotKeys),
      [this, &queue] { return fakes_.createHotKeys(queue); },
      [this, &queue]() -> Created<HotKeys> {
        auto backend = sharedBackend<HotKeys>(hotKeys_, [this] { return served<HotKeys>(HotKeysXcb::make(choices_.display)); });
        if (!backend) return std::unexpected(backend.error());
        return std::make_unique<QueuedHotKeys>(std::move(*backend), queue);
      });
}

Created<LocalActivity> LinuxPlatform::createLocalActivity(Executor& queue) {
  return inputService<LocalActivity>(
      choices_.localActivity, "Local activity", variableOf(&LinuxPlatform::Choices::localActivity),
      [this, &queue] { return fakes_.createLocalActivity(queue); },
      [this, &queue]() -> Created<LocalActivity> {
        auto backend = sharedBackend<LocalActivity>(
            localActivity_, [this] { return served<LocalActivity>(LocalActivityXcb::make(choices_.display)); });
        if (!backend) return std::unexpected(backend.error());
        return std::make_unique<QueuedLocalActivity>(std::move(*backend), queue);
      });
}

Created<SessionEvents> LinuxPlatform::createSessionEvents(Executor& queue) {
  return inputService<SessionEvents>(
      choices_.sessionEvents, "Session events", variableOf(&LinuxPlatform::Choices::sessionEvents),
      [this, &queue] { return fakes_.createSessionEvents(queue); },
      [&queue]() -> Created<SessionEvents> {
        auto logind = std::make_shared<SessionEventsLogind>(DbusConnection::shared(DbusBus::system));
        return std::make_unique<QueuedSessionEvents>(std::move(logind), queue);
      });
}

Created<KeyboardFocus> LinuxPlatform::createKeyboardFocus() {
  return inputService<KeyboardFocus>(
      choices_.keyboardFocus, "Keyboard focus", variableOf(&LinuxPlatform::Choices::keyboardFocus),
      [this] { return fakes_.createKeyboardFocus(); },
      [this]() -> Created<KeyboardFocus> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        return served<KeyboardFocus>(KeyboardFocusXcb::make(*connection));
      });
}

Created<Pasteboard> LinuxPlatform::createPasteboard() {
  if (choices_.pasteboard == Backend::fake) return fakes_.createPasteboard();
  if (choices_.pasteboard == Backend::none) {
    return std::unexpected(switchedOff("Pasteboard", variableOf(&Choices::pasteboard)));
  }
  std::lock_guard lock(mutex_);
  std::shared_ptr<Pasteboard> shared = clipboard_.lock();
  if (!shared) {
    auto made = PasteboardXcb::make({.display = choices_.display});
    if (!made) return std::unexpected(skipped("Pasteboard", "xcb", made.error()));
    shared = std::move(*made);
    clipboard_ = shared;
  }
  return std::make_unique<SharedPasteboard>(std::move(shared));
}

Created<ImageCodec> LinuxPlatform::createImageCodec() {
  if (choices_.imageCodec == Backend::fake) return fakes_.createImageCodec();
  if (choices_.imageCodec == Backend::none) {
    return std::unexpected(switchedOff("Image codec", variableOf(&Choices::imageCodec)));
  }
  return std::make_unique<ImageCodecQt>();
}

std::unique_ptr<Platform> makePlatform() {
  const char* platform = std::getenv(kPlatformVariable);
  if (platform != nullptr && std::string_view(platform) == "fake") {
    platformLogger().notice("Using the fake platform ({}=fake)", {pub(kPlatformVariable)});
    return std::make_unique<FakePlatform>();
  }
  if (platform != nullptr && *platform != '\0' && std::string_view(platform) != "linux") {
    platformLogger().error("{} names no platform; using linux", {pub(kPlatformVariable)});
  }
  return std::make_unique<LinuxPlatform>(
      LinuxPlatform::choicesFromEnvironment([](const char* name) { return std::getenv(name); }));
}

Created<FolderOpener> LinuxPlatform::createFolderOpener(Executor& queue) {
  return inputService<FolderOpener>(
      choices_.folderOpener, "Folder opener", variableOf(&LinuxPlatform::Choices::folderOpener),
      [this, &queue] { return fakes_.createFolderOpener(queue); },
      [&queue]() -> Created<FolderOpener> {
        std::vector<std::shared_ptr<FolderOpener>> openers{
            std::make_shared<FolderOpenerFileManager>(DbusConnection::shared(DbusBus::session)),
            std::make_shared<FolderOpenerXdg>()};
        return std::make_unique<FolderOpenerChain>(std::move(openers), queue);
      });
}

Created<ChildProcesses> LinuxPlatform::createChildProcesses(Executor& queue) {
  return inputService<ChildProcesses>(
      choices_.childProcesses, "Child processes", variableOf(&LinuxPlatform::Choices::childProcesses),
      [this, &queue] { return fakes_.createChildProcesses(queue); },
      [&queue]() -> Created<ChildProcesses> { return std::make_unique<ChildProcessesPosix>(queue); });
}

Created<BluetoothRadio> LinuxPlatform::createBluetoothRadio(Executor& queue) {
  return inputService<BluetoothRadio>(
      choices_.bluetoothRadio, "Bluetooth radio", variableOf(&LinuxPlatform::Choices::bluetoothRadio),
      [this, &queue] { return fakes_.createBluetoothRadio(queue); },
      [&queue]() -> Created<BluetoothRadio> {
        return std::make_unique<BluetoothRadioBluez>(DbusConnection::shared(DbusBus::system), queue);
      });
}

Created<PowerHelperLink> LinuxPlatform::createPowerHelperLink(Executor& queue) {
  return inputService<PowerHelperLink>(
      choices_.powerHelperLink, "Power helper link", variableOf(&LinuxPlatform::Choices::powerHelperLink),
      [this, &queue] { return fakes_.createPowerHelperLink(queue); },
      [&queue]() -> Created<PowerHelperLink> {
        std::shared_ptr<PowerHelperLink> backend = PowerHelperLinkSdbus::make(PowerHelperLinkSdbus::installedOptions());
        return std::make_unique<QueuedPowerHelperLink>(std::move(backend), queue);
      });
}

}  // namespace quandrel::platform

namespace quandrel::platform {

Created<PowerAssertions> LinuxPlatform::createPowerAssertions() {
  return inputService<PowerAssertions>(
      choices_.powerAssertions, "Power assertions", variableOf(&LinuxPlatform::Choices::powerAssertions),
      [this] { return fakes_.createPowerAssertions(); },
      [this]() -> Created<PowerAssertions> {
        std::vector<std::unique_ptr<PowerAssertions>> pieces;
        pieces.push_back(std::make_unique<PowerAssertionsLogind>(DbusConnection::shared(DbusBus::system)));
        auto connection = inputConnection();
        auto screenSaver = connection ? ScreenSaverAssertionsXcb::make(*connection)
                                      : std::unexpected(connection.error());
        if (screenSaver) {
          pieces.push_back(std::move(*screenSaver));
        } else {
          skipped("Power assertions", "x11", screenSaver.error());
        }
        return std::make_unique<CombinedPowerAssertions>(std::move(pieces));
      });
}

Created<ScreenEnvironmentSource> LinuxPlatform::createScreenEnvironmentSource() {
  return inputService<ScreenEnvironmentSource>(
      choices_.screenEnvironmentSource, "Screen environment source",
      variableOf(&LinuxPlatform::Choices::screenEnvironmentSource),
      [this] { return fakes_.createScreenEnvironmentSource(); },
      [this]() -> Created<ScreenEnvironmentSource> {
        std::vector<std::shared_ptr<ScreenEnvironmentSource>> parts;
        parts.push_back(std::make_shared<ScreenEnvironmentSourceDbus>(DbusConnection::shared(DbusBus::system)));
        auto connection = inputConnection();
        auto displays = connection ? ScreenEnvironmentSourceXcb::make(*connection)
                                   : std::unexpected(connection.error());
        if (displays) {
          parts.push_back(std::move(*displays));
        } else {
          skipped("Screen environment source", "x11", displays.error());
        }
        return std::make_unique<CombinedScreenEnvironmentSource>(std::move(parts));
      });
}

Created<VideoEncoder> LinuxPlatform::createVideoEncoder(const VideoEncoderSettings& settings) {
  if (choices_.videoEncoder == Backend::fake) return fakes_.createVideoEncoder(settings);
  if (choices_.videoEncoder == Backend::none) {
    return std::unexpected(switchedOff("Video encoder", variableOf(&Choices::videoEncoder)));
  }
  auto made = VideoEncoderFfmpeg::make(settings);
  if (!made) return std::unexpected(skipped("Video encoder", "ffmpeg", made.error()));
  return made;
}

Created<VideoDecoder> LinuxPlatform::createVideoDecoder(VideoCodecKind codec) {
  if (choices_.videoDecoder == Backend::fake) return fakes_.createVideoDecoder(codec);
  if (choices_.videoDecoder == Backend::none) {
    return std::unexpected(switchedOff("Video decoder", variableOf(&Choices::videoDecoder)));
  }
  auto made = VideoDecoderFfmpeg::make(codec);
  if (!made) return std::unexpected(skipped("Video decoder", "ffmpeg", made.error()));
  return made;
}

Created<JpegCodec> LinuxPlatform::createJpegCodec() {
  if (choices_.jpegCodec == Backend::fake) return fakes_.createJpegCodec();
  if (choices_.jpegCodec == Backend::none) {
    return std::unexpected(switchedOff("JPEG codec", variableOf(&Choices::jpegCodec)));
  }
  return std::make_unique<JpegCodecTurbojpeg>();
}

}  // namespace quandrel::platform

namespace quandrel::platform {

Created<FileManagerBridge> LinuxPlatform::createFileManagerBridge() {
  return inputService<FileManagerBridge>(
      choices_.fileManagerBridge, "File manager bridge", variableOf(&LinuxPlatform::Choices::fileManagerBridge),
      [this] { return fakes_.createFileManagerBridge(); },
      []() -> Created<FileManagerBridge> {
        return std::make_unique<FileManagerBridgeDbus>(DbusConnection::shared(DbusBus::session), ::geteuid());
      });
}

// Its own connection: the keyboard waits on it while a press is decided.
Created<PasteShortcut> LinuxPlatform::createPasteShortcut(Executor& queue) {
  return inputService<PasteShortcut>(
      choices_.pasteShortcut, "Paste shortcut", variableOf(&LinuxPlatform::Choices::pasteShortcut),
      [this, &queue] { return fakes_.createPasteShortcut(queue); },
      [this, &queue]() -> Created<PasteShortcut> {
        return served<PasteShortcut>(PasteShortcutXcb::make(choices_.display, queue));
      });
}

Created<ScreenCapture> LinuxPlatform::createScreenCapture(Executor& queue) {
  return inputService<ScreenCapture>(
      choices_.screenCapture, "Screen capture", variableOf(&LinuxPlatform::Choices::screenCapture),
      [this, &queue] { return fakes_.createScreenCapture(queue); },
      [this, &queue]() -> Created<ScreenCapture> {
        return served<ScreenCapture>(ScreenCaptureXcb::make(choices_.display, queue));
      });
}

Created<CursorShapeSource> LinuxPlatform::createCursorShapeSource() {
  return inputService<CursorShapeSource>(
      choices_.cursorShapeSource, "Cursor shape source", variableOf(&LinuxPlatform::Choices::cursorShapeSource),
      [this] { return fakes_.createCursorShapeSource(); },
      [this]() -> Created<CursorShapeSource> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        return served<CursorShapeSource>(CursorShapeSourceXcb::make(*connection));
      });
}

Created<FocusAnchor> LinuxPlatform::createFocusAnchor() {
  return inputService<FocusAnchor>(
      choices_.focusAnchor, "Focus anchor", variableOf(&LinuxPlatform::Choices::focusAnchor),
      [this] { return fakes_.createFocusAnchor(); },
      [this]() -> Created<FocusAnchor> {
        auto connection = inputConnection();
        if (!connection) return std::unexpected(connection.error());
        return served<FocusAnchor>(FocusAnchorXcb::make(*connection));
      });
}

Created<WindowAccess> LinuxPlatform::createWindowAccess() {
  return inputService<WindowAccess>(
      choices_.windowAccess, "Window access", variableOf(&LinuxPlatform::Choices::windowAccess),
      [this] { return fakes_.createWindowAccess(); },
      [this]() -> Created<WindowAccess> {
        auto connection = XcbConnection::shared(XcbRole::windows, choices_.display);
        if (!connection) return std::unexpected(connection.error());
        return served<WindowAccess>(WindowAccessXcb::make(*connection));
      });
}

Created<RunningApplications> LinuxPlatform::createRunningApplications(Executor& queue) {
  return inputService<RunningApplications>(
      choices_.runningApplications, "Running applications", variableOf(&LinuxPlatform::Choices::runningApplications),
      [this, &queue] { return fakes_.createRunningApplications(queue); },
      [this, &queue]() -> Created<RunningApplications> {
        auto connection = XcbConnection::shared(XcbRole::windows, choices_.display);
        if (!connection) return std::unexpected(connection.error());
        std::shared_ptr<DesktopApplicationIndex> index;
        {
          std::lock_guard lock(mutex_);
          if (!desktopApplications_) {
            desktopApplications_ = std::make_shared<DesktopApplicationIndex>(
                DesktopApplicationIndex::standardDataFolders());
          }
          index = desktopApplications_;
        }
        auto made = RunningApplicationsXcb::make(*connection, DesktopApplicationIndex::lookup(std::move(index)));
        if (!made) return std::unexpected(made.error());
        return std::make_unique<QueuedRunningApplications>(std::shared_ptr<RunningApplications>(std::move(*made)),
                                                           queue);
      });
}

}  // namespace quandrel::platform
