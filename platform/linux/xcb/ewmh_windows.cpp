#include "platform/linux/xcb/ewmh_windows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include "runtime/unicode.h"

namespace quandrel::platform {

namespace {

// Longest title read, in 32-bit units (16 KiB); longer titles are cut by
// their readers anyway.
constexpr std::uint32_t kTitleLongs = 4096;
constexpr std::uint32_t kNameLongs = 256;
constexpr std::uint32_t kListLongs = 65536;
constexpr std::uint32_t kAtomListLongs = 64;
constexpr std::uint32_t kResourceLongs = 16384;
constexpr double kPointsPerInch = 96;
constexpr double kMaximumScale = 4;
// Layers: docks and panels above every window kept above the others.
constexpr std::int64_t kDockLayer = 20;
constexpr std::int64_t kAboveLayer = 3;
constexpr std::int64_t kBelowLayer = -1;
constexpr std::int64_t kDesktopLayer = -20;
constexpr double kOpaque = 0xffffffff;

// The window types in the order they are recognised, with what each means.
struct TypeName {
  std::string_view atom;
  WindowKind kind;
  std::int64_t layer;
};
constexpr std::array<TypeName, 14> kTypes{{
    {"_NET_WM_WINDOW_TYPE_NORMAL", WindowKind::normal, 0},
    {"_NET_WM_WINDOW_TYPE_DIALOG", WindowKind::dialog, 0},
    {"_NET_WM_WINDOW_TYPE_UTILITY", WindowKind::utility, 0},
    {"_NET_WM_WINDOW_TYPE_TOOLBAR", WindowKind::utility, 0},
    {"_NET_WM_WINDOW_TYPE_MENU", WindowKind::utility, 0},
    {"_NET_WM_WINDOW_TYPE_DOCK", WindowKind::other, kDockLayer},
    {"_NET_WM_WINDOW_TYPE_DESKTOP", WindowKind::other, kDesktopLayer},
    {"_NET_WM_WINDOW_TYPE_SPLASH", WindowKind::other, 0},
    {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", WindowKind::other, 0},
    {"_NET_WM_WINDOW_TYPE_POPUP_MENU", WindowKind::other, 0},
    {"_NET_WM_WINDOW_TYPE_TOOLTIP", WindowKind::other, 0},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", WindowKind::other, 0},
    {"_NET_WM_WINDOW_TYPE_COMBO", WindowKind::other, 0},
    {"_NET_WM_WINDOW_TYPE_DND", WindowKind::other, 0},
}};

xcb_atom_t atomOr(XcbLink& link, std::string_view name) {
  auto atom = link.atom(name);
  return atom ? *atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_get_property_cookie_t ask(XcbLink& link, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                              std::uint32_t longs) {
  return xcb_get_property(link.get(), 0, window, property, type, 0, longs);
}

// A property's value as bytes; absent when the window lacks it (or is gone).
// Taken without waking the pump: callers read in batches and wake it once.
std::optional<std::string> bytesOf(XcbLink& link, xcb_get_property_cookie_t cookie) {
  auto reply = link.replyInBatch(cookie, xcb_get_property_reply);
  if (!reply || (*reply)->type == XCB_ATOM_NONE || (*reply)->format != 8) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply->get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply->get())));
}

std::vector<std::uint32_t> longsOf(XcbLink& link, xcb_get_property_cookie_t cookie) {
  auto reply = link.replyInBatch(cookie, xcb_get_property_reply);
  if (!reply || (*reply)->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply->get()));
  return {values, values + xcb_get_property_value_length(reply->get()) / 4};
}

std::vector<xcb_window_t> rootList(XcbLink& link, std::string_view property) {
  const xcb_atom_t atom = atomOr(link, property);
  if (atom == XCB_ATOM_NONE) return {};
  auto list = longsOf(link, ask(link, link.root(), atom, XCB_ATOM_WINDOW, kListLongs));
  link.wakePump();
  return list;
}

// The requests of one window, all sent before any answer is read.
struct WindowRequests {
  xcb_window_t id = 0;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_property_cookie_t pid, gtkId, wmClass, netName, wmName, types, states, transient, opacity, own;
};

// The atoms every window read needs, interned once per link.
struct WindowAtoms {
  xcb_atom_t utf8, pid, gtkId, netName, types, states, opacity, own, hidden, skipTaskbar, above, below;
  std::map<xcb_atom_t, const TypeName*> typeNames;

  explicit WindowAtoms(XcbLink& link)
      : utf8(atomOr(link, "UTF8_STRING")),
        pid(atomOr(link, "_NET_WM_PID")),
        gtkId(atomOr(link, "_GTK_APPLICATION_ID")),
        netName(atomOr(link, "_NET_WM_NAME")),
        types(atomOr(link, "_NET_WM_WINDOW_TYPE")),
        states(atomOr(link, "_NET_WM_STATE")),
        opacity(atomOr(link, "_NET_WM_WINDOW_OPACITY")),
        own(atomOr(link, kOwnWindowProperty)),
        hidden(atomOr(link, "_NET_WM_STATE_HIDDEN")),
        skipTaskbar(atomOr(link, "_NET_WM_STATE_SKIP_TASKBAR")),
        above(atomOr(link, "_NET_WM_STATE_ABOVE")),
        below(atomOr(link, "_NET_WM_STATE_BELOW")) {
    for (const auto& type : kTypes) typeNames[atomOr(link, type.atom)] = &type;
  }
};

WindowRequests send(XcbLink& link, const WindowAtoms& atoms, xcb_window_t window) {
  xcb_connection_t* c = link.get();
  return WindowRequests{
      .id = window,
      .attributes = xcb_get_window_attributes(c, window),
      .geometry = xcb_get_geometry(c, window),
      .origin = xcb_translate_coordinates(c, window, link.root(), 0, 0),
      .pid = ask(link, window, atoms.pid, XCB_ATOM_CARDINAL, 1),
      .gtkId = ask(link, window, atoms.gtkId, XCB_ATOM_ANY, kNameLongs),
      .wmClass = ask(link, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kNameLongs),
      .netName = ask(link, window, atoms.netName, XCB_ATOM_ANY, kTitleLongs),
      .wmName = ask(link, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kTitleLongs),
      .types = ask(link, window, atoms.types, XCB_ATOM_ATOM, kAtomListLongs),
      .states = ask(link, window, atoms.states, XCB_ATOM_ATOM, kAtomListLongs),
      .transient = ask(link, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1),
      .opacity = ask(link, window, atoms.opacity, XCB_ATOM_CARDINAL, 1),
      .own = ask(link, window, atoms.own, XCB_ATOM_STRING, 16),
  };
}

// The title: _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1 unless it says
// UTF-8); ill-formed bytes become U+FFFD.
std::optional<std::string> readTitle(XcbLink& link, const WindowAtoms& atoms, const WindowRequests& asked) {
  auto net = link.replyInBatch(asked.netName, xcb_get_property_reply);
  auto legacy = link.replyInBatch(asked.wmName, xcb_get_property_reply);
  for (auto* reply : {&net, &legacy}) {
    if (!*reply || (**reply)->type == XCB_ATOM_NONE || (**reply)->format != 8) continue;
    const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply->value().get())),
                                 static_cast<std::size_t>(xcb_get_property_value_length(reply->value().get())));
    const bool utf8 = (**reply)->type == atoms.utf8;
    return utf8 ? wellFormedUtf8(bytes) : latin1ToUtf8(bytes);
  }
  return std::nullopt;
}

void readKindAndState(XcbLink& link, const WindowAtoms& atoms, const WindowRequests& asked, AccessWindow& window) {
  const bool transient = !longsOf(link, asked.transient).empty();
  window.kind = transient ? WindowKind::dialog : WindowKind::normal;
  for (std::uint32_t type : longsOf(link, asked.types)) {
    const auto known = atoms.typeNames.find(type);
    if (known == atoms.typeNames.end() || type == XCB_ATOM_NONE) continue;
    window.kind = known->second->kind;
    window.layer = known->second->layer;
    break;
  }
  for (std::uint32_t state : longsOf(link, asked.states)) {
    if (state == atoms.hidden) window.minimized = true;
    if (state == atoms.skipTaskbar) window.skipTaskbar = true;
    if (state == atoms.above && window.layer == 0) window.layer = kAboveLayer;
    if (state == atoms.below && window.layer == 0) window.layer = kBelowLayer;
  }
}

std::optional<EwmhWindow> receive(XcbLink& link, const WindowAtoms& atoms, const WindowRequests& asked) {
  auto attributes = link.replyInBatch(asked.attributes, xcb_get_window_attributes_reply);
  auto geometry = link.replyInBatch(asked.geometry, xcb_get_geometry_reply);
  auto origin = link.replyInBatch(asked.origin, xcb_translate_coordinates_reply);
  EwmhWindow read;
  AccessWindow& w = read.window;
  w.id = asked.id;
  const auto pid = longsOf(link, asked.pid);
  if (!pid.empty() && pid[0] <= 0x7fffffffu) w.pid = static_cast<std::int32_t>(pid[0]);
  const auto names = nulSeparated(bytesOf(link, asked.wmClass).value_or(""));
  if (!names.empty()) read.instanceName = latin1ToUtf8(names[0]);
  if (names.size() > 1) read.windowClass = latin1ToUtf8(names[1]);
  const auto gtkId = bytesOf(link, asked.gtkId);
  w.application = gtkId && !gtkId->empty() ? wellFormedUtf8(*gtkId) : read.windowClass;
  w.title = readTitle(link, atoms, asked);
  readKindAndState(link, atoms, asked, w);
  const auto opacity = longsOf(link, asked.opacity);
  if (!opacity.empty()) w.opacity = opacity[0] / kOpaque;
  const auto own = bytesOf(link, asked.own);
  if (own == "program") w.own = OwnWindow::program;
  if (own == "viewer") w.own = OwnWindow::viewer;
  // Checked only now: every reply is taken either way, so none is left behind.
  if (!attributes || !geometry || !origin) return std::nullopt;
  w.frame = {double((*origin)->dst_x), double((*origin)->dst_y), double((*geometry)->width),
             double((*geometry)->height)};
  w.onScreen = (*attributes)->map_state == XCB_MAP_STATE_VIEWABLE && !w.minimized;
  return read;
}

}  // namespace

bool ewmhManagerPresent(XcbLink& link) {
  const xcb_atom_t check = atomOr(link, "_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_ATOM_NONE) return false;
  const auto named = longsOf(link, ask(link, link.root(), check, XCB_ATOM_WINDOW, 1));
  const auto itself = named.empty() || named[0] == XCB_WINDOW_NONE
                          ? std::vector<std::uint32_t>{}
                          : longsOf(link, ask(link, named[0], check, XCB_ATOM_WINDOW, 1));
  link.wakePump();
  return !itself.empty() && itself[0] == named[0];
}

std::vector<xcb_window_t> ewmhStackedClients(XcbLink& link) {
  auto stacked = rootList(link, "_NET_CLIENT_LIST_STACKING");
  if (stacked.empty()) stacked = rootList(link, "_NET_CLIENT_LIST");
  std::reverse(stacked.begin(), stacked.end());
  return stacked;
}

std::vector<xcb_window_t> ewmhClientsInOrder(XcbLink& link) { return rootList(link, "_NET_CLIENT_LIST"); }

std::vector<EwmhWindow> ewmhReadWindows(XcbLink& link, std::span<const xcb_window_t> windows) {
  const WindowAtoms atoms(link);
  std::vector<WindowRequests> asked;
  asked.reserve(windows.size());
  for (xcb_window_t window : windows) asked.push_back(send(link, atoms, window));
  (void)link.flush();
  std::vector<EwmhWindow> read;
  read.reserve(windows.size());
  for (const auto& requests : asked) {
    if (auto window = receive(link, atoms, requests)) read.push_back(std::move(*window));
  }
  link.wakePump();
  return read;
}

std::vector<EwmhIdentity> ewmhReadIdentities(XcbLink& link, std::span<const xcb_window_t> windows) {
  const xcb_atom_t gtkId = atomOr(link, "_GTK_APPLICATION_ID");
  std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> asked;
  asked.reserve(windows.size());
  for (xcb_window_t window : windows) {
    asked.emplace_back(ask(link, window, gtkId, XCB_ATOM_ANY, kNameLongs),
                       ask(link, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kNameLongs));
  }
  (void)link.flush();
  std::vector<EwmhIdentity> read;
  read.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto gtk = bytesOf(link, asked[i].first);
    const auto names = nulSeparated(bytesOf(link, asked[i].second).value_or(""));
    EwmhIdentity identity{.window = windows[i]};
    if (names.size() > 1) identity.windowClass = latin1ToUtf8(names[1]);
    identity.application = gtk && !gtk->empty() ? wellFormedUtf8(*gtk) : identity.windowClass;
    read.push_back(std::move(identity));
  }
  link.wakePump();
  return read;
}

std::optional<xcb_window_t> ewmhActiveWindow(XcbLink& link) {
  const xcb_atom_t active = atomOr(link, "_NET_ACTIVE_WINDOW");
  if (active == XCB_ATOM_NONE) return std::nullopt;
  const auto value = longsOf(link, ask(link, link.root(), active, XCB_ATOM_WINDOW, 1));
  link.wakePump();
  if (value.empty() || value[0] == XCB_WINDOW_NONE) return std::nullopt;
  return value[0];
}

double ewmhBackingScale(XcbLink& link) {
  const auto resources = bytesOf(link,
                                 ask(link, link.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, kResourceLongs));
  link.wakePump();
  const auto dpi = resources ? xftDpi(*resources) : std::nullopt;
  if (!dpi) return 1;
  return std::clamp(*dpi / kPointsPerInch, 1.0, kMaximumScale);
}

bool ewmhSendRootMessage(XcbLink& link, xcb_window_t window, std::string_view type,
                         std::span<const std::uint32_t> values) {
  const auto atom = link.atom(type);
  if (!atom || values.size() > 5) return false;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = *atom;
  std::copy(values.begin(), values.end(), message.data.data32);
  const auto cookie = xcb_send_event_checked(link.get(), 0, link.root(),
                                             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                             reinterpret_cast<const char*>(&message));
  return link.check(cookie).has_value();
}

std::string latin1ToUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
    } else {
      result.push_back(static_cast<char>(0xC0 | (c >> 6)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return result;
}

std::vector<std::string> nulSeparated(std::string_view bytes) {
  std::vector<std::string> parts;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    parts.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return parts;
}

std::optional<double> xftDpi(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:";
  std::size_t at = 0;
  while ((at = resources.find(kKey, at)) != std::string_view::npos) {
    const bool lineStart = at == 0 || resources[at - 1] == '\n';
    at += kKey.size();
    if (!lineStart) continue;
    while (at < resources.size() && (resources[at] == ' ' || resources[at] == '\t')) ++at;
    double value = 0;
    const auto [end, error] = std::from_chars(resources.data() + at, resources.data() + resources.size(), value);
    (void)end;
    if (error == std::errc() && std::isfinite(value) && value > 0) return value;
  }
  return std::nullopt;
}

}  // namespace quandrel::platform
