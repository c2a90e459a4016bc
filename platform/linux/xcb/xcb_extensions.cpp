#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <string_view>

#include "platform/linux/xcb/xcb_link.h"
#include "platform/linux/xcb/xcb_xkb.h"

namespace quandrel::platform {

namespace {

constexpr std::uint16_t kXinputMajor = 2;
constexpr std::uint16_t kXinputMinor = 2;
// The XInput device property the server puts on its XTEST devices.
constexpr std::string_view kXtestDeviceProperty = "XTEST Device";

bool hasProperty(XcbLink& link, std::uint16_t device, xcb_atom_t property) {
  auto listed = link.reply(xcb_input_xi_list_properties(link.get(), device), xcb_input_xi_list_properties_reply);
  if (!listed) return false;
  const xcb_atom_t* atoms = xcb_input_xi_list_properties_properties(listed->get());
  const int count = xcb_input_xi_list_properties_properties_length(listed->get());
  for (int i = 0; i < count; ++i) {
    if (atoms[i] == property) return true;
  }
  return false;
}

// The XTEST slave keyboard and pointer among the slave devices.
void findXtestDevices(XcbLink& link, XcbExtensions& found) {
  auto property = link.atom(kXtestDeviceProperty);
  auto devices = link.reply(xcb_input_xi_query_device(link.get(), XCB_INPUT_DEVICE_ALL),
                            xcb_input_xi_query_device_reply);
  if (!property || !devices) return;
  for (auto it = xcb_input_xi_query_device_infos_iterator(devices->get()); it.rem > 0;
       xcb_input_xi_device_info_next(&it)) {
    const xcb_input_xi_device_info_t& device = *it.data;
    const bool keyboard = device.type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
    const bool pointer = device.type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER;
    if (!keyboard && !pointer) continue;
    std::uint16_t& slot = keyboard ? found.xtestKeyboard : found.xtestPointer;
    if (slot == 0 && hasProperty(link, device.deviceid, *property)) slot = device.deviceid;
  }
}

}  // namespace

XcbExtensions queryExtensions(XcbLink& link) {
  XcbExtensions found;
  xcb_connection_t* c = link.get();
  // Every question is sent before the first answer is awaited.
  xcb_prefetch_extension_data(c, &xcb_test_id);
  xcb_prefetch_extension_data(c, &xcb_input_id);
  xcb_prefetch_extension_data(c, &xcb_xkb_id);
  const auto* xtest = link.extension(&xcb_test_id);
  const auto* xinput = link.extension(&xcb_input_id);
  const auto* xkb = link.extension(&xcb_xkb_id);
  found.xtest = xtest != nullptr && xtest->present != 0;

  if (xinput != nullptr && xinput->present != 0) {
    auto version = link.reply(xcb_input_xi_query_version(c, kXinputMajor, kXinputMinor),
                              xcb_input_xi_query_version_reply);
    found.xinput22 = version && ((*version)->major_version > kXinputMajor ||
                                 ((*version)->major_version == kXinputMajor && (*version)->minor_version >= kXinputMinor));
    found.xinputOpcode = xinput->major_opcode;
  }
  if (xkb != nullptr && xkb->present != 0) {
    auto used = link.reply(xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                           xcb_xkb_use_extension_reply);
    found.xkb = used && (*used)->supported != 0;
    found.xkbFirstEvent = xkb->first_event;
  }
  if (found.xinput22) findXtestDevices(link, found);
  return found;
}

}  // namespace quandrel::platform
