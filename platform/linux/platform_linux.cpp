#include "platform/linux/platform_linux.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/avahi/service_discovery_avahi.h"
#include "platform/linux/clipboard/pasteboard_xcb.h"
#include "platform/linux/dbus/host_info_hostnamed.h"
#include "platform/linux/host_info_posix.h"
#include "platform/linux/netlink/network_path_netlink.h"
#include "platform/linux/qt/image_codec_qt.h"
#include "platform/queued_services.h"
#include "platform/shared_services.h"
#include "runtime/logger.h"

// Environment:
//   QUANDREL_PLATFORM=fake                   every service is a fake (FakePlatform)
//   QUANDREL_PLATFORM=linux, or unset        the Linux backends, with these overrides:
//   QUANDREL_PLATFORM_SERVICE_DISCOVERY=avahi|fake|none
//   QUANDREL_PLATFORM_NETWORK_PATH=netlink|fake|none
//   QUANDREL_PLATFORM_HOST_INFO=hostnamed|posix|fake|none
//   QUANDREL_PLATFORM_PASTEBOARD=xcb|fake|none
//   QUANDREL_PLATFORM_IMAGE_CODEC=qt|fake|none
//   QUANDREL_PLATFORM_EVENT_POSTER, _CURSOR_CONTROL, _PERMISSION_PROBE,
//   _INPUT_SOURCES, _KEYBOARD_CAPTURE, _HOT_KEY_PREFERENCES=x11|fake|none
// A service's variable is named after its interface in upper snake case; its
// value is the Linux backend's name, the name of its plainer fallback where
// it has one, "fake", or "none" (the service is then unavailable, as on a
// machine without it).

namespace quandrel::platform {

namespace {

constexpr const char* kPlatformVariable = "QUANDREL_PLATFORM";

const Logger& logger() {
  static const Logger instance("platform");
  return instance;
}

PlatformError skipped(std::string_view service, std::string_view backend, PlatformError error) {
  logger().notice("{} backend {} skipped: {}", {pub(service), pub(backend), pub(error.reason)});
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
    {"QUANDREL_PLATFORM_PASTEBOARD", "xcb", &LinuxPlatform::Choices::pasteboard},
    {"QUANDREL_PLATFORM_IMAGE_CODEC", "qt", &LinuxPlatform::Choices::imageCodec},
    {"QUANDREL_PLATFORM_EVENT_POSTER", "x11", &LinuxPlatform::Choices::eventPoster},
    {"QUANDREL_PLATFORM_CURSOR_CONTROL", "x11", &LinuxPlatform::Choices::cursorControl},
    {"QUANDREL_PLATFORM_PERMISSION_PROBE", "x11", &LinuxPlatform::Choices::permissionProbe},
    {"QUANDREL_PLATFORM_INPUT_SOURCES", "x11", &LinuxPlatform::Choices::inputSources},
    {"QUANDREL_PLATFORM_KEYBOARD_CAPTURE", "x11", &LinuxPlatform::Choices::keyboardCapture},
    {"QUANDREL_PLATFORM_HOT_KEY_PREFERENCES", "x11", &LinuxPlatform::Choices::hotKeyPreferences},
};

// The variable that chooses the backend of `choice`.
const char* variableOf(LinuxPlatform::Backend LinuxPlatform::Choices::*choice) {
  for (const auto& service : kServiceVariables) {
    if (service.choice == choice) return service.variable;
  }
  return kPlatformVariable;
}

// The input services until their X11 backends join: a fake when chosen,
// else unavailable with the reason logged.
template <typename Service>
Created<Service> inputService(LinuxPlatform::Backend backend, std::string_view service, const char* variable,
                              const std::function<Created<Service>()>& fake) {
  switch (backend) {
    case LinuxPlatform::Backend::fake:
      return fake();
    case LinuxPlatform::Backend::none:
      return std::unexpected(switchedOff(service, variable));
    case LinuxPlatform::Backend::native:
    case LinuxPlatform::Backend::fallback:
      break;
  }
  return std::unexpected(skipped(service, "x11", PlatformError::unavailable("no X11 backend is built")));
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
      logger().error("{} names no backend; using {}", {pub(service.variable), pub(service.linuxName)});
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
      return std::unexpected(switchedOff("Service discovery", variableOf(&Choices::serviceDiscovery)));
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
      return std::unexpected(switchedOff("Network path", variableOf(&Choices::networkPath)));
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
      return std::unexpected(switchedOff("Host info", variableOf(&Choices::hostInfo)));
    case Backend::fallback:
      return std::make_unique<HostInfoPosix>();
    case Backend::native:
      break;
  }
  return HostInfoHostnamed::make(DbusConnection::shared(DbusBus::system), std::make_unique<HostInfoPosix>());
}

Created<Pasteboard> LinuxPlatform::createPasteboard() {
  if (choices_.pasteboard == Backend::fake) return fakes_.createPasteboard();
  if (choices_.pasteboard == Backend::none) {
    return std::unexpected(switchedOff("Pasteboard", variableOf(&Choices::pasteboard)));
  }
  std::lock_guard lock(mutex_);
  std::shared_ptr<Pasteboard> shared = clipboard_.lock();
  if (!shared) {
    auto made = PasteboardXcb::make({});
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

Created<EventPoster> LinuxPlatform::createEventPoster() {
  return inputService<EventPoster>(choices_.eventPoster, "Event poster", variableOf(&Choices::eventPoster),
                                   [this] { return fakes_.createEventPoster(); });
}

Created<CursorControl> LinuxPlatform::createCursorControl() {
  return inputService<CursorControl>(choices_.cursorControl, "Cursor control", variableOf(&Choices::cursorControl),
                                     [this] { return fakes_.createCursorControl(); });
}

Created<PermissionProbe> LinuxPlatform::createPermissionProbe() {
  return inputService<PermissionProbe>(choices_.permissionProbe, "Permission probe", variableOf(&Choices::permissionProbe),
                                       [this] { return fakes_.createPermissionProbe(); });
}

Created<InputSources> LinuxPlatform::createInputSources(Executor& queue) {
  return inputService<InputSources>(choices_.inputSources, "Input sources", variableOf(&Choices::inputSources),
                                    [this, &queue] { return fakes_.createInputSources(queue); });
}

Created<KeyboardCapture> LinuxPlatform::createKeyboardCapture(Executor& queue) {
  return inputService<KeyboardCapture>(choices_.keyboardCapture, "Keyboard capture", variableOf(&Choices::keyboardCapture),
                                       [this, &queue] { return fakes_.createKeyboardCapture(queue); });
}

Created<HotKeyPreferences> LinuxPlatform::createHotKeyPreferences() {
  return inputService<HotKeyPreferences>(choices_.hotKeyPreferences, "Hot key preferences",
                                         variableOf(&Choices::hotKeyPreferences),
                                         [this] { return fakes_.createHotKeyPreferences(); });
}

std::unique_ptr<Platform> makePlatform() {
  const char* platform = std::getenv(kPlatformVariable);
  if (platform != nullptr && std::string_view(platform) == "fake") {
    logger().notice("Using the fake platform ({}=fake)", {pub(kPlatformVariable)});
    return std::make_unique<FakePlatform>();
  }
  if (platform != nullptr && *platform != '\0' && std::string_view(platform) != "linux") {
    logger().error("{} names no platform; using linux", {pub(kPlatformVariable)});
  }
  return std::make_unique<LinuxPlatform>(
      LinuxPlatform::choicesFromEnvironment([](const char* name) { return std::getenv(name); }));
}

}  // namespace quandrel::platform
