#include "platform/linux/clipboard/selection_owner.h"

#include <algorithm>
#include <cstring>

namespace quandrel::platform {

namespace {

void notifyRequestor(XcbLink& link, const xcb_selection_request_event_t& request, xcb_atom_t property) {
  xcb_selection_notify_event_t notify;
  std::memset(&notify, 0, sizeof notify);
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  xcb_send_event(link.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

void setProperty(XcbLink& link, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                 std::size_t units, const void* data) {
  xcb_change_property(link.get(), XCB_PROP_MODE_REPLACE, window, property, type, format,
                      static_cast<std::uint32_t>(units), data);
}

void watchProperties(XcbLink& link, xcb_window_t window, bool watch) {
  const std::uint32_t mask = watch ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(link.get(), window, XCB_CW_EVENT_MASK, &mask);
}

// The most one change_property may carry on this link, in bytes.
std::size_t requestRoom(XcbLink& link) {
  const std::size_t words = xcb_get_maximum_request_length(link.get());
  return words > 16 ? (words - 16) * 4 : 0;
}

}  // namespace

void SelectionOwner::offer(std::shared_ptr<const Offer> offer) {
  std::lock_guard lock(mutex_);
  offer_ = std::move(offer);
}

std::shared_ptr<const Offer> SelectionOwner::offered() const {
  std::lock_guard lock(mutex_);
  return offer_;
}

void SelectionOwner::request(XcbLink& link, const xcb_selection_request_event_t& request) {
  dropStale();
  // Clients older than ICCCM 2 name no property: the target stands in.
  const xcb_atom_t property = request.property == xcb_atom_t{XCB_ATOM_NONE} ? request.target : request.property;
  const bool answered = request.selection == atoms_.clipboard && answer(link, request, property);
  notifyRequestor(link, request, answered ? property : xcb_atom_t{XCB_ATOM_NONE});
  (void)link.flush();
}

bool SelectionOwner::answer(XcbLink& link, const xcb_selection_request_event_t& request, xcb_atom_t property) {
  const auto offer = offered();
  if (!offer) return false;
  if (request.target == atoms_.targets) {
    std::vector<xcb_atom_t> targets = {atoms_.targets, atoms_.timestamp};
    for (const auto& offered : *offer) targets.push_back(offered.target);
    setProperty(link, request.requestor, property, XCB_ATOM_ATOM, 32, targets.size(), targets.data());
    return true;
  }
  if (request.target == atoms_.timestamp) {
    setProperty(link, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownedSince_);
    return true;
  }
  const auto found = std::ranges::find(*offer, request.target, &OfferedTarget::target);
  if (found == offer->end()) return false;
  send(link, request.requestor, property, found->type, offer, found->data);
  return true;
}

void SelectionOwner::send(XcbLink& link, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                          const std::shared_ptr<const Offer>& offer, const Bytes& data) {
  if (data.size() <= std::min(kIncrAbove, requestRoom(link))) {
    setProperty(link, requestor, property, type, 8, data.size(), data.data());
    return;
  }
  // Watch the requestor's deletes before announcing, so none is missed.
  watchProperties(link, requestor, true);
  const auto size = static_cast<std::uint32_t>(data.size());
  setProperty(link, requestor, property, atoms_.incr, 32, 1, &size);
  outgoing_.push_back({requestor, property, type, offer, &data, 0, std::chrono::steady_clock::now()});
}

bool SelectionOwner::propertyDeleted(XcbLink& link, const xcb_property_notify_event_t& notify) {
  if (notify.state != XCB_PROPERTY_DELETE) return false;
  const auto found = std::ranges::find_if(outgoing_, [&](const Outgoing& transfer) {
    return transfer.requestor == notify.window && transfer.property == notify.atom;
  });
  if (found == outgoing_.end()) return false;
  const std::size_t left = found->data->size() - found->sent;
  const std::size_t length = std::min(left, std::min(kChunkBytes, requestRoom(link)));
  setProperty(link, found->requestor, found->property, found->type, 8, length, found->data->data() + found->sent);
  found->sent += length;
  found->lastAsked = std::chrono::steady_clock::now();
  if (length == 0) {
    // The empty chunk that ends the transfer has been written.
    const xcb_window_t requestor = found->requestor;
    outgoing_.erase(found);
    if (std::ranges::none_of(outgoing_, [&](const Outgoing& t) { return t.requestor == requestor; })) {
      watchProperties(link, requestor, false);
    }
  }
  (void)link.flush();
  return true;
}

void SelectionOwner::dropStale() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(outgoing_, [&](const Outgoing& transfer) { return now - transfer.lastAsked > patience_; });
}

}  // namespace quandrel::platform
