#include "platform/linux/xcb/local_activity_xcb.h"

#include <xcb/xinput.h>

#include <map>
#include <mutex>
#include <vector>

namespace quandrel::platform {

namespace {

constexpr std::uint32_t kActivityRawMask =
    XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
    XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;

// Selects `mask` (0: nothing) of the raw events on the root window.
void selectRawEvents(XcbLink& link, std::uint32_t mask) {
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t mask;
  } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
  (void)link.check(xcb_input_xi_select_events_checked(link.get(), link.root(), 1, &selection.header));
}

bool isRawInput(std::uint16_t eventType) {
  return eventType == XCB_INPUT_RAW_KEY_PRESS || eventType == XCB_INPUT_RAW_BUTTON_PRESS ||
         eventType == XCB_INPUT_RAW_BUTTON_RELEASE || eventType == XCB_INPUT_RAW_MOTION;
}

}  // namespace

// The watches of the service and the one selection of raw events they
// share. `mutex_` guards the watches, which change from other threads;
// handlers run outside it, on the pump thread.
class LocalActivityXcb::Listener final : public XcbConnection::Participant {
public:
  using Handler = std::shared_ptr<const std::function<void()>>;

  explicit Listener(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  bool start() {
    registration_ = connection_->addParticipant(*this);
    return registration_ != nullptr;
  }

  std::expected<std::uint64_t, PlatformError> add(std::function<void()> activity) {
    auto link = connection_->linkOrError();
    if (!link) return std::unexpected(link.error());
    std::lock_guard lock(mutex_);
    if (watches_.empty()) selectRawEvents(**link, kActivityRawMask);
    watches_.emplace(++nextID_, std::make_shared<const std::function<void()>>(std::move(activity)));
    return nextID_;
  }

  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (watches_.erase(id) == 0 || !watches_.empty()) return;
    if (auto link = connection_->link()) selectRawEvents(*link, 0);
  }

  void connected(XcbLink& link) override {
    std::lock_guard lock(mutex_);
    if (!watches_.empty()) selectRawEvents(link, kActivityRawMask);
  }

  void event(XcbLink& link, const xcb_generic_event_t& event) override {
    if ((event.response_type & 0x7f) != XCB_GE_GENERIC) return;
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (generic.extension != link.extensions().xinputOpcode || !isRawInput(generic.event_type)) return;
    const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
    const auto& extensions = link.extensions();
    if (raw.sourceid != 0 && (raw.sourceid == extensions.xtestKeyboard || raw.sourceid == extensions.xtestPointer))
      return;
    notifyAll();
  }

  void disconnected() override { notifyAll(); }

private:
  void notifyAll() {
    std::vector<Handler> handlers;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, handler] : watches_) handlers.push_back(handler);
    }
    for (const auto& handler : handlers)
      if (*handler) (*handler)();
  }

  const std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  std::mutex mutex_;
  std::map<std::uint64_t, Handler> watches_;
  std::uint64_t nextID_ = 0;
};

namespace {

class ListeningWatch final : public LocalActivity::Watch {
public:
  ListeningWatch(std::shared_ptr<LocalActivityXcb::Listener> listener, std::uint64_t id)
      : listener_(std::move(listener)), id_(id) {}
  ~ListeningWatch() override { listener_->remove(id_); }

private:
  std::shared_ptr<LocalActivityXcb::Listener> listener_;
  std::uint64_t id_;
};

}  // namespace

Created<LocalActivityXcb> LocalActivityXcb::make(const std::string& display) {
  auto connection = XcbConnection::open(display, "x11-activity");
  if (!connection) return std::unexpected(connection.error());
  auto link = (*connection)->linkOrError();
  if (!link) return std::unexpected(link.error());
  if (!(*link)->extensions().xinput22) return std::unexpected(PlatformError::unavailable("the X display has no XInput 2.2"));
  auto listener = std::make_shared<Listener>(std::move(*connection));
  if (!listener->start()) return std::unexpected(PlatformError::unavailable("the X display connection has ended"));
  return std::unique_ptr<LocalActivityXcb>(new LocalActivityXcb(std::move(listener)));
}

LocalActivityXcb::~LocalActivityXcb() = default;

Created<LocalActivity::Watch> LocalActivityXcb::watch(std::function<void()> activity) {
  auto id = listener_->add(std::move(activity));
  if (!id) return std::unexpected(id.error());
  return std::make_unique<ListeningWatch>(listener_, *id);
}

}  // namespace quandrel::platform
