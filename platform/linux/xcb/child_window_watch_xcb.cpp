#include "platform/linux/xcb/child_window_watch_xcb.h"

namespace quandrel::platform {

namespace {

// The window whose substructure a structure report concerns (the `event`
// field, in the same place in each of these reports); none for others.
xcb_window_t reportedParent(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
      return reinterpret_cast<const xcb_map_notify_event_t&>(event).event;
    case XCB_UNMAP_NOTIFY:
      return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).event;
    case XCB_CONFIGURE_NOTIFY:
      return reinterpret_cast<const xcb_configure_notify_event_t&>(event).event;
    case XCB_DESTROY_NOTIFY:
      return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).event;
    case XCB_REPARENT_NOTIFY:
      return reinterpret_cast<const xcb_reparent_notify_event_t&>(event).event;
    case XCB_CIRCULATE_NOTIFY:
      return reinterpret_cast<const xcb_circulate_notify_event_t&>(event).event;
    default:
      return XCB_NONE;
  }
}

}  // namespace

std::unique_ptr<ChildWindowWatchXcb> ChildWindowWatchXcb::make(const std::shared_ptr<XcbConnection>& connection,
                                                               Executor& queue, std::function<void()> changed) {
  auto watch = std::make_unique<ChildWindowWatchXcb>(queue, std::move(changed));
  watch->registration_ = connection->addParticipant(*watch);
  if (!watch->registration_) return nullptr;
  return watch;
}

ChildWindowWatchXcb::ChildWindowWatchXcb(Executor& queue, std::function<void()> changed)
    : gate_(queue), changed_(std::move(changed)) {}

ChildWindowWatchXcb::~ChildWindowWatchXcb() {
  gate_.close();
  registration_.reset();
}

void ChildWindowWatchXcb::connected(XcbLink& link) {
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The capture connection selects nothing else on the root. Checked, so
  // that every change after the first report is reported.
  (void)link.check(xcb_change_window_attributes_checked(link.get(), link.root(), XCB_CW_EVENT_MASK, &mask));
  report();
}

void ChildWindowWatchXcb::event(XcbLink& link, const xcb_generic_event_t& event) {
  if (reportedParent(event) == link.root()) dirty_ = true;
}

void ChildWindowWatchXcb::drained(XcbLink&) {
  if (!dirty_) return;
  dirty_ = false;
  report();
}

void ChildWindowWatchXcb::report() {
  if (!changed_ || waiting_->exchange(true)) return;
  gate_.post([waiting = waiting_, changed = changed_] {
    waiting->store(false);
    changed();
  });
}

}  // namespace quandrel::platform
