#include "platform/linux/xcb/window_watch_xcb.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/linux/xcb/ewmh_windows.h"

namespace quandrel::platform {

namespace {

// Root properties that change what the manager lists, and client
// properties that a listing reads.
constexpr std::array<std::string_view, 2> kRootProperties{"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"};
constexpr std::array<std::string_view, 10> kClientProperties{
    "WM_NAME",  "_NET_WM_NAME",           "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR",
    "WM_CLASS", "_NET_WM_WINDOW_OPACITY", "_NET_WM_PID",   "_GTK_APPLICATION_ID", kOwnWindowProperty};

// A structure report about a child of the root (a top-level window).
bool isTopLevelReport(const xcb_generic_event_t& event, xcb_window_t root) {
  switch (event.response_type & 0x7F) {
    case XCB_CREATE_NOTIFY:
      return reinterpret_cast<const xcb_create_notify_event_t&>(event).parent == root;
    case XCB_MAP_NOTIFY:
      return reinterpret_cast<const xcb_map_notify_event_t&>(event).event == root;
    case XCB_UNMAP_NOTIFY:
      return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).event == root;
    case XCB_CONFIGURE_NOTIFY:
      return reinterpret_cast<const xcb_configure_notify_event_t&>(event).event == root;
    case XCB_DESTROY_NOTIFY:
      return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).event == root;
    case XCB_REPARENT_NOTIFY:
      return reinterpret_cast<const xcb_reparent_notify_event_t&>(event).event == root;
    case XCB_CIRCULATE_NOTIFY:
      return reinterpret_cast<const xcb_circulate_notify_event_t&>(event).event == root;
    default:
      return false;
  }
}

template <std::size_t N>
std::set<xcb_atom_t> atoms(XcbLink& link, const std::array<std::string_view, N>& names) {
  std::set<xcb_atom_t> found;
  for (const auto name : names) {
    if (const auto atom = link.atom(name)) found.insert(*atom);
  }
  return found;
}

}  // namespace

void selectRootEvents(XcbLink& link, std::uint32_t mask) {
  auto attributes = link.reply(xcb_get_window_attributes(link.get(), link.root()), xcb_get_window_attributes_reply);
  const std::uint32_t selected = (attributes ? (*attributes)->your_event_mask : 0) | mask;
  xcb_change_window_attributes(link.get(), link.root(), XCB_CW_EVENT_MASK, &selected);
  (void)link.flush();
}

std::unique_ptr<WindowWatchXcb> WindowWatchXcb::make(const std::shared_ptr<XcbConnection>& connection,
                                                     std::function<void()> changed) {
  auto watch = std::make_unique<WindowWatchXcb>(std::move(changed));
  watch->registration_ = connection->addParticipant(*watch);
  if (!watch->registration_) return nullptr;
  return watch;
}

void WindowWatchXcb::connected(XcbLink& link) {
  rootAtoms_ = atoms(link, kRootProperties);
  clientAtoms_ = atoms(link, kClientProperties);
  clients_.clear();
  selectRootEvents(link, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  followClients(link);
  // The display may have come back changed.
  changed_();
}

void WindowWatchXcb::event(XcbLink& link, const xcb_generic_event_t& event) {
  if (isTopLevelReport(event, link.root())) {
    dirty_ = true;
    return;
  }
  if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return;
  const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
  if (change.window == link.root()) {
    if (!rootAtoms_.contains(change.atom)) return;
    dirty_ = true;
    clientsChanged_ = true;
  } else if (clients_.contains(change.window) && clientAtoms_.contains(change.atom)) {
    dirty_ = true;
  }
}

void WindowWatchXcb::drained(XcbLink& link) {
  if (clientsChanged_) {
    clientsChanged_ = false;
    followClients(link);
  }
  if (!dirty_) return;
  dirty_ = false;
  changed_();
}

// Only windows new to the list are selected: a window keeps its selection
// for as long as it exists.
void WindowWatchXcb::followClients(XcbLink& link) {
  std::set<xcb_window_t> listed;
  for (const xcb_window_t window : ewmhClientsInOrder(link)) {
    listed.insert(window);
    if (clients_.contains(window)) continue;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(link.get(), window, XCB_CW_EVENT_MASK, &mask);
  }
  clients_ = std::move(listed);
  (void)link.flush();
}

}  // namespace quandrel::platform
