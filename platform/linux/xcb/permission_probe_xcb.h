#pragma once

#include <memory>
#include <optional>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/permission_probe.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// PermissionProbe on X11: the server lets every client of the display post
// and observe input, so each answer is whether the display connection is
// usable now and the server has the extension the capability needs (XTEST
// to post, XInput 2.2 to listen). The extensions are asked once per
// connection; every call checks the connection itself.
//
// Threads: any thread, no callbacks; at most one round trip per connection.
class PermissionProbeXcb final : public PermissionProbe {
public:
  static Created<PermissionProbeXcb> make(std::shared_ptr<XcbConnection> connection);

  bool mayPostEvents() override;
  bool mayListenToEvents() override;
  bool isTrusted() override;

private:
  explicit PermissionProbeXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  // The extensions of the current link, when it is usable.
  std::optional<XcbExtensions> usable();

  const std::shared_ptr<XcbConnection> connection_;
};

}  // namespace quandrel::platform
