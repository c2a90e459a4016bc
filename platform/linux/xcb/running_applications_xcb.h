#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/running_applications.h"

namespace quandrel::platform {

// What the desktop's application entries say of an application.
struct DesktopApplication {
  // The entry's Name; plain text.
  std::string name;
  // A PNG file of its icon, when the entry names one that exists.
  std::optional<std::string> iconFile;
};

// Finds the desktop entry of an application by its identity and its
// windows' WM_CLASS class; absent when none matches. Called on any thread.
using DesktopApplicationLookup =
    std::function<std::optional<DesktopApplication>(std::string_view identifier, std::string_view windowClass)>;

// RunningApplications over the Extended Window Manager Hints: the
// applications are the identities of the managed windows (see
// AccessWindow::application) in the order _NET_CLIENT_LIST first shows
// them, named through `lookup`. A watch follows the root's _NET_CLIENT_LIST
// (an identity appearing or going: launched, terminated), _NET_ACTIVE_WINDOW
// (activated) and _NET_SUPPORTING_WM_CHECK (window manager changed).
//
// Threads: `applications` and `iconPng` from any thread. Watch callbacks
// run on the connection's pump thread; destroying a watch waits for a
// callback running at that moment and none runs afterwards.
//
// Lifetime: holds its connection; a watch holds it too and may outlive the
// service.
class RunningApplicationsXcb final : public RunningApplications {
public:
  // Failed when the display cannot be reached; accepted without a window
  // manager (none is listed then).
  static Created<RunningApplicationsXcb> make(std::shared_ptr<XcbConnection> connection,
                                              DesktopApplicationLookup lookup);

  std::vector<RunningApplication> applications() override;
  std::optional<Bytes> iconPng(std::string_view identifier, std::size_t maximumBytes) override;
  Created<Watch> watch(std::function<void(Notice)> notice) override;

private:
  class NoticeWatch;

  RunningApplicationsXcb(std::shared_ptr<XcbConnection> connection, DesktopApplicationLookup lookup)
      : connection_(std::move(connection)), lookup_(std::move(lookup)) {}

  const std::shared_ptr<XcbConnection> connection_;
  const DesktopApplicationLookup lookup_;
};

// The PNG of the image in a _NET_WM_ICON value (32-bit words: width,
// height, then width x height straight-alpha ARGB pixels, repeated) that
// suits a 64-point icon best: the smallest at least 64 a side, else the
// largest; absent when none is well-formed or none fits `maximumBytes`.
std::optional<Bytes> pngOfWindowIcon(std::span<const std::uint32_t> value, std::size_t maximumBytes);

}  // namespace quandrel::platform
