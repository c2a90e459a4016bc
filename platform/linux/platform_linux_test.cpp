#include "platform/linux/platform_linux.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

using Backend = LinuxPlatform::Backend;

TEST(LinuxPlatform, EnvironmentChoosesEachServicesBackend) {
  struct Case {
    std::map<std::string, std::string> environment;
    Backend serviceDiscovery, networkPath, hostInfo;
  };
  const Case cases[] = {
      {{}, Backend::native, Backend::native, Backend::native},
      {{{"QUANDREL_PLATFORM_SERVICE_DISCOVERY", "fake"}, {"QUANDREL_PLATFORM_HOST_INFO", "none"}},
       Backend::fake, Backend::native, Backend::none},
      {{{"QUANDREL_PLATFORM_SERVICE_DISCOVERY", "avahi"},
        {"QUANDREL_PLATFORM_NETWORK_PATH", "fake"},
        {"QUANDREL_PLATFORM_HOST_INFO", "posix"}},
       Backend::native, Backend::fake, Backend::fallback},
      {{{"QUANDREL_PLATFORM_HOST_INFO", "hostnamed"}}, Backend::native, Backend::native, Backend::native},
      // Only a service that has a fallback takes its name.
      {{{"QUANDREL_PLATFORM_NETWORK_PATH", "posix"}}, Backend::native, Backend::native, Backend::native},
      // Unknown or empty values leave the default.
      {{{"QUANDREL_PLATFORM_NETWORK_PATH", "netlink2"}, {"QUANDREL_PLATFORM_HOST_INFO", ""}},
       Backend::native, Backend::native, Backend::native},
  };
  for (const auto& c : cases) {
    const auto choices = LinuxPlatform::choicesFromEnvironment([&](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(choices.serviceDiscovery, c.serviceDiscovery);
    EXPECT_EQ(choices.networkPath, c.networkPath);
    EXPECT_EQ(choices.hostInfo, c.hostInfo);
  }
}

TEST(LinuxPlatform, OverriddenServicesAreFakesOrUnavailable) {
  LinuxPlatform platform({.serviceDiscovery = Backend::fake, .networkPath = Backend::none, .hostInfo = Backend::fake});
  DrainableMainQueue queue;
  auto discovery = platform.createServiceDiscovery(queue);
  ASSERT_TRUE(discovery);
  auto published = (*discovery)->publish("_quandrel._tcp", "ABC", 1);
  EXPECT_EQ(platform.fakes().serviceDiscovery().publications().size(), 1u);

  auto path = platform.createNetworkPath(queue);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, PlatformError::Code::unavailable);

  platform.fakes().hostInfo().setComputerName("Fake Desk");
  EXPECT_EQ((*platform.createHostInfo())->computerName(), "Fake Desk");
}

TEST(LinuxPlatform, TheBluetoothRadioFollowsItsVariable) {
  struct Case {
    const char* value;
    Backend backend;
  };
  for (const Case& c : {Case{nullptr, Backend::native}, Case{"bluez", Backend::native}, Case{"fake", Backend::fake},
                        Case{"none", Backend::none}}) {
    const auto choices = LinuxPlatform::choicesFromEnvironment([&](const char* name) -> const char* {
      return std::string_view(name) == "QUANDREL_PLATFORM_BLUETOOTH_RADIO" ? c.value : nullptr;
    });
    EXPECT_EQ(choices.bluetoothRadio, c.backend) << (c.value ? c.value : "(unset)");
  }
  DrainableMainQueue queue;
  LinuxPlatform faked({.bluetoothRadio = Backend::fake});
  faked.fakes().bluetoothRadio().authorization_ = BluetoothAuthorization::denied;
  auto radio = faked.createBluetoothRadio(queue);
  ASSERT_TRUE(radio);
  EXPECT_EQ((*radio)->authorization(), BluetoothAuthorization::denied);
  auto scanner = (*radio)->makeScanner({});
  EXPECT_EQ(faked.fakes().bluetoothRadio().liveScanners(), 1u);

  auto none = LinuxPlatform({.bluetoothRadio = Backend::none}).createBluetoothRadio(queue);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, PlatformError::Code::unavailable);
}

TEST(LinuxPlatform, ClipboardServicesFollowTheirVariables) {
  const auto choices = LinuxPlatform::choicesFromEnvironment([](const char* name) -> const char* {
    const std::string_view variable(name);
    if (variable == "QUANDREL_PLATFORM_PASTEBOARD") return "fake";
    if (variable == "QUANDREL_PLATFORM_IMAGE_CODEC") return "qt";
    return nullptr;
  });
  LinuxPlatform faked(choices);
  auto pasteboard = faked.createPasteboard();
  ASSERT_TRUE(pasteboard);
  faked.fakes().pasteboard().copyText("x");
  EXPECT_EQ((*pasteboard)->itemCount(), 1u);
  // The Qt codec needs no display: bytes of no known format are no image.
  auto codec = faked.createImageCodec();
  ASSERT_TRUE(codec);
  const Bytes garbage = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ((*codec)->pixelSize(garbage), std::nullopt);

  LinuxPlatform switchedOff({.pasteboard = Backend::none, .imageCodec = Backend::none});
  EXPECT_EQ(switchedOff.createPasteboard().error().code, PlatformError::Code::unavailable);
  EXPECT_EQ(switchedOff.createImageCodec().error().code, PlatformError::Code::unavailable);
}

TEST(LinuxPlatform, LoginItemsAreTheAutostartEntryUnlessOverridden) {
  struct Case {
    const char* value;
    Backend backend;
  };
  for (const auto& c : {Case{nullptr, Backend::native}, Case{"posix", Backend::native}, Case{"fake", Backend::fake},
                        Case{"none", Backend::none}, Case{"xdg", Backend::native}}) {
    const auto choices = LinuxPlatform::choicesFromEnvironment([&](const char* name) -> const char* {
      return std::string_view(name) == "QUANDREL_PLATFORM_LOGIN_ITEMS" ? c.value : nullptr;
    });
    EXPECT_EQ(choices.loginItems, c.backend) << (c.value ? c.value : "unset");
  }

  LinuxPlatform faked({.loginItems = Backend::fake});
  faked.fakes().loginItems().setStatus(LoginItems::Status::requiresApproval);
  EXPECT_EQ((*faked.createLoginItems())->status(), LoginItems::Status::requiresApproval);
  auto none = LinuxPlatform({.loginItems = Backend::none}).createLoginItems();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, PlatformError::Code::unavailable);
}

TEST(LinuxPlatform, EnvironmentChoosesTheInputServicesBackends) {
  const std::map<std::string, std::string> environment = {{"QUANDREL_PLATFORM_EVENT_POSTER", "fake"},
                                                          {"QUANDREL_PLATFORM_KEYBOARD_CAPTURE", "none"},
                                                          {"QUANDREL_PLATFORM_INPUT_SOURCES", "x11"},
                                                          {"QUANDREL_PLATFORM_CURSOR_CONTROL", "posix"}};
  const auto choices = LinuxPlatform::choicesFromEnvironment([&](const char* name) -> const char* {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  });
  EXPECT_EQ(choices.eventPoster, Backend::fake);
  EXPECT_EQ(choices.keyboardCapture, Backend::none);
  EXPECT_EQ(choices.inputSources, Backend::native);
  // The input services have no fallback: its name leaves the default.
  EXPECT_EQ(choices.cursorControl, Backend::native);
  EXPECT_EQ(choices.permissionProbe, Backend::native);
}

TEST(LinuxPlatform, InputServicesNeedTheirDisplayUnlessFakedAndHotKeysAreTheDefaults) {
  // A display nobody serves.
  LinuxPlatform platform({.eventPoster = Backend::fake, .keyboardCapture = Backend::none, .display = ":65000"});
  DrainableMainQueue queue;
  ASSERT_TRUE(platform.createEventPoster());
  EXPECT_EQ(platform.createKeyboardCapture(queue).error().code, PlatformError::Code::unavailable);
  for (const auto& error : {platform.createCursorControl().error(), platform.createInputSources(queue).error(),
                            platform.createPermissionProbe().error()}) {
    EXPECT_EQ(error.code, PlatformError::Code::failed) << error.reason;
  }
  auto hotKeys = platform.createHotKeyPreferences();
  ASSERT_TRUE(hotKeys);
  EXPECT_FALSE((*hotKeys)->symbolicHotKeys().has_value());
}

TEST(LinuxPlatform, PosixHostInfoReadsTheKernelReleaseAndHostName) {
  LinuxPlatform platform({.hostInfo = Backend::fallback});
  auto host = platform.createHostInfo();
  ASSERT_TRUE(host);
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ((*host)->kernelRelease(), names.release);
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ((*host)->computerName(), name);
}

}  // namespace
}  // namespace quandrel::platform

namespace quandrel::platform {
namespace {

TEST(LinuxPlatform, PowerAndScreenEnvironmentOutliveAMissingDisplay) {
  // Without a display the system bus pieces remain: nothing is asked yet.
  LinuxPlatform platform({.display = ":65000"});
  EXPECT_TRUE(platform.createPowerAssertions().has_value());
  EXPECT_TRUE(platform.createScreenEnvironmentSource().has_value());

  const auto choices = LinuxPlatform::choicesFromEnvironment([](const char* name) -> const char* {
    const std::string_view variable(name);
    if (variable == "QUANDREL_PLATFORM_POWER_ASSERTIONS") return "fake";
    if (variable == "QUANDREL_PLATFORM_SCREEN_ENVIRONMENT_SOURCE") return "none";
    return nullptr;
  });
  LinuxPlatform chosen(choices);
  auto assertions = chosen.createPowerAssertions();
  ASSERT_TRUE(assertions.has_value());
  (*assertions)->acquire("why");
  EXPECT_EQ(chosen.fakes().powerAssertions().acquireCount(), 1);
  EXPECT_EQ(chosen.createScreenEnvironmentSource().error().code, PlatformError::Code::unavailable);
}

}  // namespace
}  // namespace quandrel::platform

namespace quandrel::platform {
namespace {

TEST(LinuxPlatform, CursorPicturesAndTheFocusAnchorFollowTheirVariables) {
  const auto choices = LinuxPlatform::choicesFromEnvironment([](const char* name) -> const char* {
    const std::string_view variable(name);
    if (variable == "QUANDREL_PLATFORM_CURSOR_SHAPE_SOURCE") return "fake";
    if (variable == "QUANDREL_PLATFORM_FOCUS_ANCHOR") return "none";
    return nullptr;
  });
  EXPECT_EQ(choices.cursorShapeSource, LinuxPlatform::Backend::fake);
  EXPECT_EQ(choices.focusAnchor, LinuxPlatform::Backend::none);
  LinuxPlatform platform(choices);
  auto source = platform.createCursorShapeSource();
  ASSERT_TRUE(source);
  platform.fakes().cursorShapeSource().show(FakeCursorShapeSource::Picture{.name = "xterm", .width = 9, .height = 18});
  EXPECT_EQ((*source)->current()->name, "xterm");
  auto anchor = platform.createFocusAnchor();
  ASSERT_FALSE(anchor);
  EXPECT_EQ(anchor.error().code, PlatformError::Code::unavailable);
}

}  // namespace
}  // namespace quandrel::platform
