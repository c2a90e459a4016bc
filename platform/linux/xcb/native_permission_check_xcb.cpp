#include "platform/linux/xcb/native_permission_check_xcb.h"

#include <xcb/xinput.h>

#include <cstdint>

namespace quandrel::platform {

namespace {

// One XI2 event mask for every master device: raw key presses and releases.
struct RawKeyMask {
  xcb_input_event_mask_t head;
  std::uint32_t mask;
};

}  // namespace

Created<NativePermissionCheckXcb> NativePermissionCheckXcb::make(std::shared_ptr<XcbConnection> connection,
                                                                 Executor& queue, std::string display) {
  if (auto link = connection->linkOrError(); !link) return std::unexpected(link.error());
  return std::unique_ptr<NativePermissionCheckXcb>(
      new NativePermissionCheckXcb(std::move(connection), queue, std::move(display)));
}

std::shared_ptr<XcbLink> NativePermissionCheckXcb::usable() const {
  auto link = connection_->link();
  if (!link || !link->alive()) return nullptr;
  return link;
}

bool NativePermissionCheckXcb::accessibilityTrusted() { return usable() != nullptr; }

bool NativePermissionCheckXcb::listenPreflight() {
  auto link = usable();
  return link && link->extensions().xinput22;
}

bool NativePermissionCheckXcb::canMonitorInput() {
  if (!listenPreflight()) return false;
  auto probe = XcbLink::connect(display_, std::make_shared<XcbWaker>());
  if (!probe || !(*probe)->extensions().xinput22) return false;
  XcbLink& link = **probe;
  RawKeyMask mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                  XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
  // The selection ends with the probe connection, right after this check.
  return link.check(xcb_input_xi_select_events_checked(link.get(), link.root(), 1, &mask.head)).has_value();
}

bool NativePermissionCheckXcb::mayPostEvents() {
  auto link = usable();
  return link && link->extensions().xtest;
}

bool NativePermissionCheckXcb::screenCapturePreflight() { return usable() != nullptr; }

void NativePermissionCheckXcb::checkScreenAccess(std::function<void(bool)> completion) {
  bool captured = false;
  if (auto link = usable()) {
    auto image = link->reply(
        xcb_get_image(link->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, link->root(), 0, 0, 1, 1, ~std::uint32_t{0}),
        xcb_get_image_reply);
    captured = image && xcb_get_image_data_length(image->get()) > 0;
  }
  queue_.async([completion = std::move(completion), captured] { completion(captured); });
}

}  // namespace quandrel::platform
