#pragma once

// Another program on the display that watches input through XInput 2, as a
// person's applications see it: key, button and motion events of the master
// devices on the root window, each with its source device and modifiers.

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/xcb_xkb.h"

namespace quandrel::testing {

struct ObservedEvent {
  std::uint16_t type = 0;  // XCB_INPUT_KEY_PRESS, XCB_INPUT_BUTTON_RELEASE, XCB_INPUT_MOTION, ...
  std::uint32_t detail = 0;
  std::uint16_t sourceid = 0;
  std::uint32_t mods = 0;  // effective modifiers
  double rootX = 0;
  double rootY = 0;
  bool repeat = false;
};

class XiObserver {
public:
  explicit XiObserver(const std::string& display) : client_(display) {
    if (!client_.ok()) return;
    xcb_connection_t* c = client_.get();
    const auto* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (xinput == nullptr || !xinput->present) return;
    opcode_ = xinput->major_opcode;
    std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE |
               XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
               XCB_INPUT_XI_EVENT_MASK_MOTION};
    xcb_input_xi_select_events(c, client_.root(), 1, &mask.head);
    findXtestDevices();
    client_.sync();
    ready_ = true;
  }

  bool ok() const { return ready_; }
  XClient& client() { return client_; }
  std::uint16_t xtestKeyboard() const { return xtestKeyboard_; }
  std::uint16_t xtestPointer() const { return xtestPointer_; }

  // Everything observed so far, in order.
  const std::vector<ObservedEvent>& events() {
    read();
    return events_;
  }
  // Waits until `count` events of `types` (all types when empty) arrived;
  // those events, in order.
  std::vector<ObservedEvent> waitFor(std::size_t count, std::vector<std::uint16_t> types = {}) {
    std::vector<ObservedEvent> found;
    waitUntil([&] {
      found = only(types);
      return found.size() >= count;
    });
    return found;
  }
  std::vector<ObservedEvent> only(const std::vector<std::uint16_t>& types) {
    std::vector<ObservedEvent> found;
    for (const auto& event : events()) {
      if (types.empty() || std::find(types.begin(), types.end(), event.type) != types.end()) found.push_back(event);
    }
    return found;
  }
  void clear() {
    read();
    events_.clear();
  }

  // Whether the server repeats held keys of `device` by itself (its XKB
  // RepeatKeys control).
  bool repeats(std::uint16_t device) {
    auto* reply = xcb_xkb_get_controls_reply(client_.get(), xcb_xkb_get_controls(client_.get(), device), nullptr);
    const bool on = reply != nullptr && (reply->enabledControls & XCB_XKB_BOOL_CTRL_REPEAT_KEYS) != 0;
    std::free(reply);
    return on;
  }

private:
  // A key, button or motion event long enough for the fields read: the
  // server sends other events of the extension too, some shorter. XCB holds
  // the 32 bytes of an event, its 4-byte full sequence, then `length` words.
  static bool isDeviceEvent(const xcb_ge_generic_event_t& generic) {
    switch (generic.event_type) {
      case XCB_INPUT_KEY_PRESS:
      case XCB_INPUT_KEY_RELEASE:
      case XCB_INPUT_BUTTON_PRESS:
      case XCB_INPUT_BUTTON_RELEASE:
      case XCB_INPUT_MOTION:
        return 36 + std::size_t(generic.length) * 4 >= offsetof(xcb_input_key_press_event_t, group);
      default:
        return false;
    }
  }

  void read() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(client_.get())) {
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension == opcode_ && isDeviceEvent(*generic)) {
          // Key, button and motion events share one layout.
          const auto* device = reinterpret_cast<const xcb_input_key_press_event_t*>(event);
          events_.push_back({device->event_type, device->detail, device->sourceid, device->mods.effective,
                             device->root_x / 65536.0, device->root_y / 65536.0,
                             (device->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0});
        }
      }
      std::free(event);
    }
  }

  void findXtestDevices() {
    xcb_connection_t* c = client_.get();
    const xcb_atom_t property = client_.atom("XTEST Device");
    auto* devices = xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
    if (devices == nullptr) return;
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem > 0; xcb_input_xi_device_info_next(&it)) {
      auto* listed = xcb_input_xi_list_properties_reply(c, xcb_input_xi_list_properties(c, it.data->deviceid), nullptr);
      if (listed == nullptr) continue;
      const xcb_atom_t* atoms = xcb_input_xi_list_properties_properties(listed);
      for (int i = 0; i < xcb_input_xi_list_properties_properties_length(listed); ++i) {
        if (atoms[i] != property) continue;
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD) xtestKeyboard_ = it.data->deviceid;
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER) xtestPointer_ = it.data->deviceid;
      }
      std::free(listed);
    }
    std::free(devices);
  }

  XClient client_;
  std::uint8_t opcode_ = 0;
  bool ready_ = false;
  std::uint16_t xtestKeyboard_ = 0;
  std::uint16_t xtestPointer_ = 0;
  std::vector<ObservedEvent> events_;
};

}  // namespace quandrel::testing
