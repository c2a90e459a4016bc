#include "platform/linux/xcb/permission_probe_xcb.h"

namespace quandrel::platform {

Created<PermissionProbeXcb> PermissionProbeXcb::make(std::shared_ptr<XcbConnection> connection) {
  if (auto link = connection->linkOrError(); !link) return std::unexpected(link.error());
  return std::unique_ptr<PermissionProbeXcb>(new PermissionProbeXcb(std::move(connection)));
}

std::optional<XcbExtensions> PermissionProbeXcb::usable() {
  auto link = connection_->link();
  if (!link || !link->alive()) return std::nullopt;
  return link->extensions();
}

bool PermissionProbeXcb::mayPostEvents() {
  const auto extensions = usable();
  return extensions && extensions->xtest;
}

bool PermissionProbeXcb::mayListenToEvents() {
  const auto extensions = usable();
  return extensions && extensions->xinput22;
}

bool PermissionProbeXcb::isTrusted() {
  const auto extensions = usable();
  return extensions && extensions->xtest && extensions->xinput22;
}

}  // namespace quandrel::platform
