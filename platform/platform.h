#pragma once

#include <functional>
#include <memory>

#include "platform/bluetooth_radio.h"
#include "platform/child_processes.h"
#include "platform/cursor_control.h"
#include "platform/cursor_presentation.h"
#include "platform/cursor_shape_source.h"
#include "platform/display_services.h"
#include "platform/event_poster.h"
#include "platform/file_manager_bridge.h"
#include "platform/focus_anchor.h"
#include "platform/folder_opener.h"
#include "platform/host_info.h"
#include "platform/hot_key_preferences.h"
#include "platform/hot_keys.h"
#include "platform/image_codec.h"
#include "platform/input_sources.h"
#include "platform/input_tap.h"
#include "platform/jpeg_codec.h"
#include "platform/keyboard_capture.h"
#include "platform/keyboard_focus.h"
#include "platform/launcher_entries.h"
#include "platform/local_activity.h"
#include "platform/login_items.h"
#include "platform/native_permission_check.h"
#include "platform/network_path.h"
#include "platform/paste_shortcut.h"
#include "platform/pasteboard.h"
#include "platform/permission_probe.h"
#include "platform/platform_error.h"
#include "platform/power_assertions.h"
#include "platform/power_helper_link.h"
#include "platform/running_applications.h"
#include "platform/screen_capture.h"
#include "platform/screen_environment_source.h"
#include "platform/service_discovery.h"
#include "platform/session_events.h"
#include "platform/updater.h"
#include "platform/video_decoder.h"
#include "platform/video_encoder.h"
#include "platform/window_access.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// Makes a service that delivers its callbacks on `queue`. Engines that make
// their own queue are handed one of these instead of a made service.
template <typename Service>
using ServiceFactory = std::function<Created<Service>(Executor& queue)>;

// The one place engines get system services from. The program makes one
// Platform at start-up (see makePlatform in the Linux backend) and hands each
// engine only the services, or service factories, that it uses.
//
// Every `create...` may be called from any thread and makes a new, independent
// service object (backends may share one connection to the system behind
// them). A service that takes an Executor delivers every callback of every
// handle it hands out on that executor, never inline within the call that
// registered it; `queue` must outlive the service and its handles.
//
// Handles (publications, browses, resolutions, path watches) are RAII: once
// a handle is destroyed on the queue its callbacks arrive on, none of them
// runs again, not even one already posted to that queue. A handle destroyed on
// another thread may see one callback that is running at that moment finish.
// Services and handles may outlive the Platform that made them.
class Platform {
public:
  virtual ~Platform() = default;

  // Advertising and browsing on the local network.
  virtual Created<ServiceDiscovery> createServiceDiscovery(Executor& queue) = 0;
  // This machine's network path and its interfaces' IPv4 addresses.
  virtual Created<NetworkPath> createNetworkPath(Executor& queue) = 0;
  // The machine's name and kernel release.
  virtual Created<HostInfo> createHostInfo() = 0;
  // The program's login item (start at sign-in).
  virtual Created<LoginItems> createLoginItems() = 0;
  // The desktop's general pasteboard.
  virtual Created<Pasteboard> createPasteboard() = 0;
  // Image decoding and PNG encoding.
  virtual Created<ImageCodec> createImageCodec() = 0;

  // Posting synthesized input events.
  virtual Created<EventPoster> createEventPoster() = 0;
  // Reading and placing the pointer.
  virtual Created<CursorControl> createCursorControl() = 0;
  // Whether this process may post, observe and control input.
  virtual Created<PermissionProbe> createPermissionProbe() = 0;
  // Keyboard input sources; change reports arrive on `queue`.
  virtual Created<InputSources> createInputSources(Executor& queue) = 0;
  // Grabbing the keyboard; a grab's handlers run on `queue`.
  virtual Created<KeyboardCapture> createKeyboardCapture(Executor& queue) = 0;
  // The system's symbolic hot keys (input-source switching chords).
  virtual Created<HotKeyPreferences> createHotKeyPreferences() = 0;
  // This machine's displays; change reports arrive on `queue`.
  virtual Created<DisplayServices> createDisplayServices(Executor& queue) = 0;
  // Watching (and taking away) the session's input; each loop started runs
  // on a thread of its own.
  virtual Created<InputTap> createInputTap() = 0;
  // Hiding, detaching and placing the cursor; each object counts its own
  // hides.
  virtual Created<CursorPresentation> createCursorPresentation() = 0;
  // The grants sharing needs, as the system answers now; screen checks
  // answer on `queue`.
  virtual Created<NativePermissionCheck> createNativePermissionCheck(Executor& queue) = 0;
  // The software updater; unavailable where the program is updated through
  // the system's package manager (the update front end is then inert).
  virtual Created<UpdaterBackend> createUpdater() = 0;
  // System-wide hot keys; presses are reported on `queue`.
  virtual Created<HotKeys> createHotKeys(Executor& queue) = 0;
  // Listening for the person's own input; reports arrive on `queue`.
  virtual Created<LocalActivity> createLocalActivity(Executor& queue) = 0;
  // Sleep and session-switch notices; reports arrive on `queue`.
  virtual Created<SessionEvents> createSessionEvents(Executor& queue) = 0;
  // Clearing the desktop's keyboard focus.
  virtual Created<KeyboardFocus> createKeyboardFocus() = 0;
  // Showing one of the program's folders, or one of its files, in the
  // desktop's file manager; outcomes arrive on `queue`.
  virtual Created<FolderOpener> createFolderOpener(Executor& queue) = 0;
  // The Bluetooth radio; its scanners' and advertisers' handlers run on
  // `queue`, which is also the queue that calls them.
  virtual Created<BluetoothRadio> createBluetoothRadio(Executor& queue) = 0;
  // The privileged power helper that keeps a closed-lid machine awake;
  // replies and invalidations arrive on `queue`.
  virtual Created<PowerHelperLink> createPowerHelperLink(Executor& queue) = 0;
  // Holding off idle sleep and declaring user activity; destroying it
  // releases what it holds.
  virtual Created<PowerAssertions> createPowerAssertions() = 0;
  // Reading the lid, power source, sleep settings and displays; watch events
  // may arrive on any thread.
  virtual Created<ScreenEnvironmentSource> createScreenEnvironmentSource() = 0;
  // A low-latency encoder made for exactly `settings`: unavailable when this
  // machine cannot encode that codec (HEVC without a hardware encoder),
  // failed when the encoder would not open with these settings.
  virtual Created<VideoEncoder> createVideoEncoder(const VideoEncoderSettings& settings) = 0;
  // A decoder of `codec` for frames from peers.
  virtual Created<VideoDecoder> createVideoDecoder(VideoCodecKind codec) = 0;
  // JPEG encoding and decoding of video frames.
  virtual Created<JpegCodec> createJpegCodec() = 0;
  // Asking the desktop's file manager which folder a window shows.
  virtual Created<FileManagerBridge> createFileManagerBridge() = 0;
  // The paste chord over the desktop's file manager; `taken` arrives on
  // `queue`.
  virtual Created<PasteShortcut> createPasteShortcut(Executor& queue) = 0;
  // Capturing displays and windows; listings and stream callbacks arrive on
  // `queue`.
  virtual Created<ScreenCapture> createScreenCapture(Executor& queue) = 0;
  // Reading the pointer picture shown now, for peers that draw it.
  virtual Created<CursorShapeSource> createCursorShapeSource() = 0;
  // The invisible window that holds the keyboard focus while this machine
  // controls a peer.
  virtual Created<FocusAnchor> createFocusAnchor() = 0;
  // Other applications' managed windows: listing, activating, resizing.
  // Unavailable where no window manager can be asked.
  virtual Created<WindowAccess> createWindowAccess() = 0;
  // The applications that show windows; notices arrive on `queue`.
  virtual Created<RunningApplications> createRunningApplications(Executor& queue) = 0;
  // Starting programs as child processes (the viewers); exits reported on
  // `queue`.
  virtual Created<ChildProcesses> createChildProcesses(Executor& queue) = 0;
  // The viewers' menu entries and the file manager's paste action.
  virtual Created<LauncherEntries> createLauncherEntries() = 0;
};

// The factory of `platform`'s ServiceDiscovery, for an engine that makes its
// own queue. `platform` must outlive the factory's use.
inline ServiceFactory<ServiceDiscovery> serviceDiscoveryFactory(Platform& platform) {
  return [&platform](Executor& queue) { return platform.createServiceDiscovery(queue); };
}

}  // namespace quandrel::platform
