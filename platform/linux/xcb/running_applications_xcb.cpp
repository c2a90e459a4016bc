#include "platform/linux/xcb/running_applications_xcb.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "platform/linux/xcb/cursor_png.h"
#include "platform/linux/xcb/ewmh_windows.h"
#include "platform/linux/xcb/window_watch_xcb.h"

namespace quandrel::platform {

namespace {

// The icon side the catalogue shows.
constexpr std::int64_t kIconSide = 64;
// At most 1 MiB of icon data is read from a window.
constexpr std::uint32_t kIconLongs = 262144;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::optional<Bytes> pngFile(const std::string& path, std::size_t maximumBytes) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  const auto size = file.tellg();
  if (size <= 0 || static_cast<std::size_t>(size) > maximumBytes) return std::nullopt;
  Bytes bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  if (bytes.size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) {
    return std::nullopt;
  }
  return bytes;
}

// The icon of the first of `windows` that has one: each window's icon size
// asked at once, then the first one read whole.
std::optional<Bytes> windowIcon(XcbLink& link, const std::vector<xcb_window_t>& windows, std::size_t maximumBytes) {
  const auto atom = link.atom("_NET_WM_ICON");
  if (!atom || windows.empty()) return std::nullopt;
  std::vector<xcb_get_property_cookie_t> sizes;
  for (xcb_window_t window : windows) {
    sizes.push_back(xcb_get_property(link.get(), 0, window, *atom, XCB_ATOM_CARDINAL, 0, 0));
  }
  std::optional<xcb_window_t> with;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto size = link.replyInBatch(sizes[i], xcb_get_property_reply);
    if (!with && size && (*size)->type == XCB_ATOM_CARDINAL && (*size)->bytes_after > 0) with = windows[i];
  }
  link.wakePump();
  if (!with) return std::nullopt;
  auto reply = link.reply(xcb_get_property(link.get(), 0, *with, *atom, XCB_ATOM_CARDINAL, 0, kIconLongs),
                          xcb_get_property_reply);
  if (!reply || (*reply)->format != 32) return std::nullopt;
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply->get()));
  return pngOfWindowIcon({values, static_cast<std::size_t>(xcb_get_property_value_length(reply->get()) / 4)},
                         maximumBytes);
}

// The applications of `windows` (in order), each window counted for the
// first application with its identity.
std::vector<RunningApplication> group(const std::vector<EwmhWindow>& windows, const DesktopApplicationLookup& lookup) {
  std::vector<RunningApplication> applications;
  std::map<std::string, std::size_t, std::less<>> index;
  std::map<std::string, std::string, std::less<>> classes;
  std::map<std::string, bool, std::less<>> allHidden;
  const std::int32_t self = static_cast<std::int32_t>(::getpid());
  for (const auto& read : windows) {
    const AccessWindow& w = read.window;
    if (w.application.empty()) continue;
    auto [at, fresh] = index.try_emplace(w.application, applications.size());
    if (fresh) {
      applications.push_back({.identifier = w.application, .name = read.instanceName});
      classes[w.application] = read.windowClass;
      allHidden[w.application] = true;
    }
    RunningApplication& app = applications[at->second];
    if (w.pid != 0 && std::find(app.processes.begin(), app.processes.end(), w.pid) == app.processes.end()) {
      app.processes.push_back(w.pid);
    }
    app.regular |= w.kind == WindowKind::normal && !w.skipTaskbar;
    app.ownProgram |= w.pid == self || w.own == OwnWindow::program;
    app.generatedViewer |= w.own == OwnWindow::viewer;
    allHidden[w.application] = allHidden[w.application] && w.minimized;
  }
  for (auto& app : applications) {
    app.hidden = allHidden[app.identifier];
    if (!lookup) continue;
    if (auto entry = lookup(app.identifier, classes[app.identifier]); entry && !entry->name.empty()) {
      app.name = entry->name;
    }
  }
  return applications;
}

}  // namespace

std::optional<Bytes> pngOfWindowIcon(std::span<const std::uint32_t> value, std::size_t maximumBytes) {
  std::optional<std::span<const std::uint32_t>> chosen;
  std::int64_t chosenSide = 0;
  std::int64_t chosenWidth = 0;
  std::int64_t chosenHeight = 0;
  std::size_t at = 0;
  while (value.size() - at >= 2) {
    const std::int64_t width = value[at];
    const std::int64_t height = value[at + 1];
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (width <= 0 || height <= 0 || pixels > value.size() - at - 2) break;
    const std::int64_t side = std::min(width, height);
    const bool better = !chosen ||
                        (side >= kIconSide ? chosenSide < kIconSide || side < chosenSide : side > chosenSide);
    if (better) {
      chosen = value.subspan(at + 2, static_cast<std::size_t>(pixels));
      chosenSide = side;
      chosenWidth = width;
      chosenHeight = height;
    }
    at += 2 + static_cast<std::size_t>(pixels);
  }
  if (!chosen) return std::nullopt;
  // The encoder takes premultiplied pixels, as the server gives pointers.
  std::vector<std::uint32_t> premultiplied(chosen->begin(), chosen->end());
  for (auto& pixel : premultiplied) {
    const std::uint32_t alpha = pixel >> 24;
    auto channel = [&](int shift) { return (((pixel >> shift) & 0xff) * alpha / 255) << shift; };
    pixel = (alpha << 24) | channel(16) | channel(8) | channel(0);
  }
  return encodeCursorPng(chosenWidth, chosenHeight, premultiplied, maximumBytes);
}

Created<RunningApplicationsXcb> RunningApplicationsXcb::make(std::shared_ptr<XcbConnection> connection,
                                                             DesktopApplicationLookup lookup) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  return std::unique_ptr<RunningApplicationsXcb>(new RunningApplicationsXcb(std::move(connection), std::move(lookup)));
}

std::vector<RunningApplication> RunningApplicationsXcb::applications() {
  auto link = connection_->link();
  if (!link || !ewmhManagerPresent(*link)) return {};
  return group(ewmhReadWindows(*link, ewmhClientsInOrder(*link)), lookup_);
}

std::optional<Bytes> RunningApplicationsXcb::iconPng(std::string_view identifier, std::size_t maximumBytes) {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  std::string windowClass;
  std::vector<xcb_window_t> windows;
  for (const auto& read : ewmhReadIdentities(*link, ewmhClientsInOrder(*link))) {
    if (read.application != identifier) continue;
    windows.push_back(read.window);
    if (windowClass.empty()) windowClass = read.windowClass;
  }
  if (auto icon = windowIcon(*link, windows, maximumBytes)) return icon;
  if (!lookup_) return std::nullopt;
  const auto entry = lookup_(identifier, windowClass);
  if (!entry || !entry->iconFile) return std::nullopt;
  return pngFile(*entry->iconFile, maximumBytes);
}

// Follows the root's lists on the pump thread, keeping each managed
// window's identity so that only new windows are read.
class RunningApplicationsXcb::NoticeWatch final : public Watch, public XcbConnection::Participant {
public:
  NoticeWatch(std::shared_ptr<XcbConnection> connection, std::function<void(Notice)> notice)
      : connection_(std::move(connection)), notice_(std::move(notice)) {}
  ~NoticeWatch() override { registration_.reset(); }

  bool start() {
    registration_ = connection_->addParticipant(*this);
    return registration_ != nullptr;
  }

  void connected(XcbLink& link) override {
    clientList_ = link.atom("_NET_CLIENT_LIST").value_or(XCB_ATOM_NONE);
    active_ = link.atom("_NET_ACTIVE_WINDOW").value_or(XCB_ATOM_NONE);
    managerCheck_ = link.atom("_NET_SUPPORTING_WM_CHECK").value_or(XCB_ATOM_NONE);
    // The connection is shared: what others select on the root stays.
    selectRootEvents(link, XCB_EVENT_MASK_PROPERTY_CHANGE);
    followManager(link);
    identities_.clear();
    applications_ = current(link);
  }

  void event(XcbLink& link, const xcb_generic_event_t& event) override {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_DESTROY_NOTIFY) {
      const auto& gone = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      if (gone.window != managerWindow_ || managerWindow_ == XCB_WINDOW_NONE) return;
      managerWindow_ = XCB_WINDOW_NONE;
      notice_(Notice::windowManagerChanged);
      return compare(link);
    }
    if (type != XCB_PROPERTY_NOTIFY) return;
    const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (change.window != link.root()) return;
    if (change.atom == active_) notice_(Notice::activated);
    if (change.atom == managerCheck_) {
      followManager(link);
      notice_(Notice::windowManagerChanged);
    }
    if (change.atom == clientList_ || change.atom == managerCheck_) compare(link);
  }

private:
  // A manager that ends (or is killed) may leave the root's property
  // behind: its check window going away is what tells.
  void followManager(XcbLink& link) {
    managerWindow_ = XCB_WINDOW_NONE;
    if (ewmhManagerPresent(link)) {
      auto named = link.reply(xcb_get_property(link.get(), 0, link.root(), managerCheck_, XCB_ATOM_WINDOW, 0, 1),
                              xcb_get_property_reply);
      if (named && (*named)->format == 32 && xcb_get_property_value_length(named->get()) >= 4) {
        managerWindow_ = *static_cast<const std::uint32_t*>(xcb_get_property_value(named->get()));
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(link.get(), managerWindow_, XCB_CW_EVENT_MASK, &mask);
      }
    }
    (void)link.flush();
  }

  // The identities of the managed applications now.
  std::multiset<std::string> current(XcbLink& link) {
    const auto clients = ewmhClientsInOrder(link);
    std::vector<xcb_window_t> unread;
    std::map<xcb_window_t, std::string> kept;
    for (xcb_window_t window : clients) {
      const auto known = identities_.find(window);
      if (known == identities_.end()) {
        unread.push_back(window);
      } else {
        kept.insert(*known);
      }
    }
    for (const auto& read : ewmhReadWindows(link, unread)) kept[read.window.id] = read.window.application;
    identities_ = std::move(kept);
    std::multiset<std::string> applications;
    for (const auto& [window, identity] : identities_) {
      if (!identity.empty()) applications.insert(identity);
    }
    return applications;
  }

  void compare(XcbLink& link) {
    auto now = current(link);
    bool launched = false;
    bool terminated = false;
    for (const auto& identity : now) launched |= !applications_.contains(identity);
    for (const auto& identity : applications_) terminated |= !now.contains(identity);
    applications_ = std::move(now);
    if (launched) notice_(Notice::launched);
    if (terminated) notice_(Notice::terminated);
  }

  const std::shared_ptr<XcbConnection> connection_;
  const std::function<void(Notice)> notice_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  // Pump thread only.
  xcb_atom_t clientList_ = XCB_ATOM_NONE;
  xcb_atom_t active_ = XCB_ATOM_NONE;
  xcb_atom_t managerCheck_ = XCB_ATOM_NONE;
  xcb_window_t managerWindow_ = XCB_WINDOW_NONE;
  std::map<xcb_window_t, std::string> identities_;
  std::multiset<std::string> applications_;
};

Created<RunningApplications::Watch> RunningApplicationsXcb::watch(std::function<void(Notice)> notice) {
  auto watch = std::make_unique<NoticeWatch>(connection_, std::move(notice));
  if (!watch->start()) return std::unexpected(PlatformError::unavailable("the X display connection has ended"));
  return watch;
}

}  // namespace quandrel::platform
