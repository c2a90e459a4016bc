#include "platform/linux/xcb/capture_inventory_xcb.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <string>

#include "platform/linux/xcb/display_services_xcb.h"

namespace quandrel::platform {

namespace {

constexpr std::uint32_t kRootDisplayId = 1;
constexpr std::uint32_t kMaximumTitleLongs = 256;

std::string atomName(XcbLink& link, xcb_atom_t atom) {
  auto reply = link.reply(xcb_get_atom_name(link.get(), atom), xcb_get_atom_name_reply);
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply->get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply->get())));
}

bool hasRandrMonitors(XcbLink& link) {
  const auto* randr = link.extension(&xcb_randr_id);
  if (randr == nullptr || randr->present == 0) return false;
  auto version = link.reply(xcb_randr_query_version(link.get(), 1, 5), xcb_randr_query_version_reply);
  return version && ((*version)->major_version > 1 || (*version)->minor_version >= 5);
}

std::vector<std::uint32_t> windowList(XcbLink& link, std::string_view property) {
  auto atom = link.atom(property);
  if (!atom) return {};
  auto reply = link.reply(xcb_get_property(link.get(), 0, link.root(), *atom, XCB_ATOM_WINDOW, 0, 65536),
                          xcb_get_property_reply);
  if (!reply || (*reply)->format != 32) return {};
  const auto* ids = static_cast<const std::uint32_t*>(xcb_get_property_value(reply->get()));
  return {ids, ids + xcb_get_property_value_length(reply->get()) / 4};
}

std::vector<std::uint32_t> rootChildren(XcbLink& link) {
  auto tree = link.reply(xcb_query_tree(link.get(), link.root()), xcb_query_tree_reply);
  if (!tree) return {};
  const auto* children = xcb_query_tree_children(tree->get());
  return {children, children + xcb_query_tree_children_length(tree->get())};
}

std::string windowTitle(XcbLink& link, xcb_window_t window) {
  for (std::string_view name : {"_NET_WM_NAME", "WM_NAME"}) {
    auto atom = link.atom(name);
    if (!atom) continue;
    auto reply = link.reply(xcb_get_property(link.get(), 0, window, *atom, XCB_ATOM_ANY, 0, kMaximumTitleLongs),
                            xcb_get_property_reply);
    if (!reply || (*reply)->format != 8 || xcb_get_property_value_length(reply->get()) <= 0) continue;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply->get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply->get())));
  }
  return {};
}

// The window as a capture candidate; absent when it is not a viewable
// input-output window of its own.
std::optional<CaptureWindow> readWindow(XcbLink& link, xcb_window_t window, bool fromClientList) {
  auto attributes = link.reply(xcb_get_window_attributes(link.get(), window), xcb_get_window_attributes_reply);
  if (!attributes || (*attributes)->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return std::nullopt;
  if (!fromClientList && ((*attributes)->override_redirect != 0 || (*attributes)->map_state != XCB_MAP_STATE_VIEWABLE)) {
    return std::nullopt;
  }
  auto geometry = link.reply(xcb_get_geometry(link.get(), window), xcb_get_geometry_reply);
  if (!geometry) return std::nullopt;
  auto origin = link.reply(xcb_translate_coordinates(link.get(), window, link.root(), 0, 0),
                           xcb_translate_coordinates_reply);
  if (!origin) return std::nullopt;
  return CaptureWindow{.id = window,
                       .title = windowTitle(link, window),
                       .frame = {double((*origin)->dst_x), double((*origin)->dst_y), double((*geometry)->width),
                                 double((*geometry)->height)},
                       .onScreen = (*attributes)->map_state == XCB_MAP_STATE_VIEWABLE};
}

// Windows above the root, at most this deep, are searched for a window's
// top-level ancestor.
constexpr int kMaximumDepth = 32;

// The owner each window names in WM_TRANSIENT_FOR (XCB_NONE without one),
// asked for all windows before any answer is read.
std::vector<xcb_window_t> transientOwners(XcbLink& link, const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (const auto window : windows) {
    cookies.push_back(
        xcb_get_property(link.get(), 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1));
  }
  std::vector<xcb_window_t> owners;
  owners.reserve(windows.size());
  for (const auto cookie : cookies) {
    auto reply = link.reply(cookie, xcb_get_property_reply);
    const bool named = reply && (*reply)->format == 32 && xcb_get_property_value_length(reply->get()) >= 4;
    owners.push_back(named ? *static_cast<const xcb_window_t*>(xcb_get_property_value(reply->get())) : XCB_NONE);
  }
  return owners;
}

// The root's child that holds `window` (itself, or a window manager's frame).
xcb_window_t topLevelOf(XcbLink& link, xcb_window_t window) {
  for (int depth = 0; depth < kMaximumDepth; ++depth) {
    auto tree = link.reply(xcb_query_tree(link.get(), window), xcb_query_tree_reply);
    if (!tree || (*tree)->parent == link.root() || (*tree)->parent == XCB_NONE) return window;
    window = (*tree)->parent;
  }
  return window;
}

// The viewable input-output windows among `windows`, with whether each is
// override-redirect; requests sent before answers are read.
std::vector<std::pair<xcb_window_t, bool>> viewable(XcbLink& link, const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (const auto window : windows) cookies.push_back(xcb_get_window_attributes(link.get(), window));
  std::vector<std::pair<xcb_window_t, bool>> shown;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto attributes = link.reply(cookies[i], xcb_get_window_attributes_reply);
    if (!attributes || (*attributes)->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
        (*attributes)->map_state != XCB_MAP_STATE_VIEWABLE) {
      continue;
    }
    shown.emplace_back(windows[i], (*attributes)->override_redirect != 0);
  }
  return shown;
}

// For each of `frames`, its child windows (one level down), asked for all
// before any answer is read.
std::vector<std::vector<xcb_window_t>> innerWindows(XcbLink& link, const std::vector<xcb_window_t>& frames) {
  std::vector<xcb_query_tree_cookie_t> cookies;
  cookies.reserve(frames.size());
  for (const auto frame : frames) cookies.push_back(xcb_query_tree(link.get(), frame));
  std::vector<std::vector<xcb_window_t>> inner;
  inner.reserve(frames.size());
  for (const auto cookie : cookies) {
    auto tree = link.reply(cookie, xcb_query_tree_reply);
    if (!tree) {
      inner.emplace_back();
      continue;
    }
    const auto* children = xcb_query_tree_children(tree->get());
    inner.emplace_back(children, children + xcb_query_tree_children_length(tree->get()));
  }
  return inner;
}

// The child windows of `parent` among the root's children, bottom to top: a
// top-level window naming `parent` as owner, an override-redirect one of the
// same client (the client part of the resource ids agrees), or the client
// window inside a window manager's frame that names `parent`.
std::vector<xcb_window_t> childWindowIds(XcbLink& link, xcb_window_t parent) {
  const xcb_window_t parentTop = topLevelOf(link, parent);
  const std::uint32_t idMask = xcb_get_setup(link.get())->resource_id_mask;
  std::vector<xcb_window_t> tops;
  for (const auto top : rootChildren(link)) {
    if (top != parentTop) tops.push_back(top);
  }
  const auto shown = viewable(link, tops);
  std::vector<xcb_window_t> shownIds;
  for (const auto& [id, overrideRedirect] : shown) shownIds.push_back(id);
  const auto owners = transientOwners(link, shownIds);
  std::vector<std::optional<xcb_window_t>> found(shown.size());
  std::vector<std::size_t> framed;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto [id, overrideRedirect] = shown[i];
    if (owners[i] == parent || (overrideRedirect && (id & ~idMask) == (parent & ~idMask))) {
      found[i] = id;
    } else if (!overrideRedirect) {
      framed.push_back(i);
    }
  }
  std::vector<xcb_window_t> frames;
  for (const auto i : framed) frames.push_back(shown[i].first);
  const auto inner = innerWindows(link, frames);
  for (std::size_t f = 0; f < framed.size(); ++f) {
    const auto innerOwners = transientOwners(link, inner[f]);
    for (std::size_t k = 0; k < inner[f].size() && !found[framed[f]]; ++k) {
      if (innerOwners[k] == parent) found[framed[f]] = inner[f][k];
    }
  }
  std::vector<xcb_window_t> ids;
  for (const auto& id : found) {
    if (id) ids.push_back(*id);
  }
  return ids;
}

}  // namespace

std::expected<CaptureChildWindows, PlatformError> readChildWindows(XcbLink& link, std::uint32_t parent) {
  auto geometry = link.reply(xcb_get_geometry(link.get(), parent), xcb_get_geometry_reply);
  if (!geometry) return std::unexpected(PlatformError::failed("the window has closed"));
  CaptureChildWindows result{.parentWidth = double((*geometry)->width), .parentHeight = double((*geometry)->height)};
  const auto ids = childWindowIds(link, parent);
  std::vector<xcb_get_geometry_cookie_t> sizes;
  std::vector<xcb_translate_coordinates_cookie_t> origins;
  for (const auto id : ids) {
    sizes.push_back(xcb_get_geometry(link.get(), id));
    origins.push_back(xcb_translate_coordinates(link.get(), id, parent, 0, 0));
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto size = link.reply(sizes[i], xcb_get_geometry_reply);
    auto origin = link.reply(origins[i], xcb_translate_coordinates_reply);
    if (!size || !origin) continue;
    result.children.push_back({.id = ids[i],
                               .frame = {double((*origin)->dst_x), double((*origin)->dst_y),
                                         double((*size)->width), double((*size)->height)}});
  }
  return result;
}

std::vector<CaptureDisplay> readCaptureDisplays(XcbLink& link, std::uint32_t& mainDisplay) {
  std::vector<CaptureDisplay> displays;
  mainDisplay = 0;
  if (hasRandrMonitors(link)) {
    auto monitors = link.reply(xcb_randr_get_monitors(link.get(), link.root(), 1), xcb_randr_get_monitors_reply);
    if (monitors) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors->get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const auto& monitor = *it.data;
        if (monitor.width == 0 || monitor.height == 0) continue;
        CaptureDisplay display{.id = displayIdOfOutput(atomName(link, monitor.name)),
                               .pointWidth = double(monitor.width),
                               .pointHeight = double(monitor.height),
                               .pixelWidth = monitor.width,
                               .pixelHeight = monitor.height,
                               .originX = monitor.x,
                               .originY = monitor.y};
        if (monitor.primary != 0 && mainDisplay == 0) mainDisplay = display.id;
        displays.push_back(display);
      }
    }
  }
  if (displays.empty()) {
    const auto& screen = link.screen();
    displays.push_back(CaptureDisplay{.id = kRootDisplayId,
                                      .pointWidth = double(screen.width_in_pixels),
                                      .pointHeight = double(screen.height_in_pixels),
                                      .pixelWidth = screen.width_in_pixels,
                                      .pixelHeight = screen.height_in_pixels});
  }
  if (mainDisplay == 0) mainDisplay = displays.front().id;
  return displays;
}

std::vector<CaptureWindow> readCaptureWindows(XcbLink& link) {
  std::vector<std::uint32_t> ids = windowList(link, "_NET_CLIENT_LIST_STACKING");
  if (ids.empty()) ids = windowList(link, "_NET_CLIENT_LIST");
  const bool fromClientList = !ids.empty();
  if (!fromClientList) ids = rootChildren(link);
  std::vector<CaptureWindow> windows;
  for (auto id : ids) {
    if (auto window = readWindow(link, id, fromClientList)) windows.push_back(std::move(*window));
  }
  return windows;
}

ShareableContent readShareableContent(XcbLink& link) {
  ShareableContent content;
  content.displays = readCaptureDisplays(link, content.mainDisplay);
  content.windows = readCaptureWindows(link);
  return content;
}

std::optional<CursorImage> readCursorImage(XcbLink& link) {
  return cursorImageOf(link, xcb_xfixes_get_cursor_image(link.get()));
}

std::optional<CursorImage> cursorImageOf(XcbLink& link, xcb_xfixes_get_cursor_image_cookie_t request) {
  auto reply = link.reply(request, xcb_xfixes_get_cursor_image_reply);
  if (!reply) return std::nullopt;
  const auto& r = **reply;
  CursorImage cursor{.width = r.width, .height = r.height, .hotX = r.xhot, .hotY = r.yhot, .x = r.x, .y = r.y};
  const auto count = static_cast<std::size_t>(r.width) * r.height;
  if (static_cast<std::size_t>(std::max(0, xcb_xfixes_get_cursor_image_cursor_image_length(reply->get()))) < count) {
    return std::nullopt;
  }
  const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(reply->get());
  cursor.pixels.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    cursor.pixels[i * 4 + 0] = static_cast<std::uint8_t>(argb[i]);
    cursor.pixels[i * 4 + 1] = static_cast<std::uint8_t>(argb[i] >> 8);
    cursor.pixels[i * 4 + 2] = static_cast<std::uint8_t>(argb[i] >> 16);
    cursor.pixels[i * 4 + 3] = static_cast<std::uint8_t>(argb[i] >> 24);
  }
  return cursor;
}

bool announceCaptureExtensions(XcbLink& link, bool needComposite) {
  for (auto* extension : {&xcb_xfixes_id, &xcb_damage_id}) {
    const auto* reply = link.extension(extension);
    if (reply == nullptr || reply->present == 0) return false;
  }
  if (!link.reply(xcb_xfixes_query_version(link.get(), 4, 0), xcb_xfixes_query_version_reply)) return false;
  if (!link.reply(xcb_damage_query_version(link.get(), 1, 1), xcb_damage_query_version_reply)) return false;
  if (!needComposite) return true;
  const auto* composite = link.extension(&xcb_composite_id);
  if (composite == nullptr || composite->present == 0) return false;
  return link.reply(xcb_composite_query_version(link.get(), 0, 4), xcb_composite_query_version_reply).has_value();
}

}  // namespace quandrel::platform
