#include "platform/linux/clipboard/selection_reader.h"

#include <algorithm>
#include <string>

namespace quandrel::platform {

namespace {

using Status = Pasteboard::Read::Status;

// Properties a fetch receives into, used in turn, so that a late chunk of an
// owner we gave up on lands where no fetch is reading.
constexpr unsigned kProperties = 4;
// The most 32-bit words one property read asks for.
constexpr std::size_t kMaxWords = 0x3fffffff;

Pasteboard::Read absent() { return {}; }
Pasteboard::Read tooLarge() { return {Status::tooLarge, {}}; }

}  // namespace

// What the answer's property holds before it is read.
struct SelectionReader::Probe {
  xcb_window_t window;
  xcb_atom_t property;
  xcb_atom_t type;
  std::size_t bytes;
};

Pasteboard::Read SelectionReader::fetch(XcbLink& link, xcb_window_t window, xcb_atom_t selection,
                                        xcb_atom_t target, std::size_t maximumBytes) {
  std::lock_guard turn(fetchMutex_);
  auto property = link.atom("QUANDREL_SELECTION_" + std::to_string(rotation_++ % kProperties));
  auto incr = link.atom("INCR");
  if (!property || !incr) return absent();
  {
    std::unique_lock lock(mutex_);
    if (cancelled_) return absent();
    window_ = window;
    property_ = *property;
    target_ = target;
    notified_ = false;
    answeredProperty_ = XCB_ATOM_NONE;
    newValues_ = consumed_ = 0;
  }
  xcb_convert_selection(link.get(), window, selection, target, *property, XCB_CURRENT_TIME);
  Pasteboard::Read result = absent();
  if (link.flush()) {
    std::unique_lock lock(mutex_);
    const bool answer = waitFor(lock, &SelectionReader::answered) && !cancelled_;
    const xcb_atom_t answered = answeredProperty_;
    lock.unlock();
    if (answer && answered != XCB_ATOM_NONE) {
      auto reply = link.reply(xcb_get_property(link.get(), 0, window, answered, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                              xcb_get_property_reply);
      if (reply && (*reply)->type != XCB_ATOM_NONE) {
        const Probe probe{window, answered, (*reply)->type, (*reply)->bytes_after};
        result = probe.type == *incr ? readIncremental(link, probe, maximumBytes)
                                     : readWhole(link, probe, maximumBytes);
      }
    }
  }
  std::lock_guard lock(mutex_);
  window_ = XCB_WINDOW_NONE;
  return result;
}

Pasteboard::Read SelectionReader::readWhole(XcbLink& link, const Probe& probe, std::size_t maximumBytes) {
  if (probe.bytes > maximumBytes) {
    xcb_delete_property(link.get(), probe.window, probe.property);
    (void)link.flush();
    return tooLarge();
  }
  const auto words = static_cast<std::uint32_t>((probe.bytes + 3) / 4);
  auto reply = link.reply(
      xcb_get_property(link.get(), 1, probe.window, probe.property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
      xcb_get_property_reply);
  if (!reply) return absent();
  const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply->get()));
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply->get()));
  if (length > maximumBytes) return tooLarge();
  return {Status::present, Bytes(value, value + length)};
}

// INCR: the property announces a lower bound of the size; deleting it asks
// for the first chunk, deleting each chunk for the next, and an empty chunk
// ends the transfer.
Pasteboard::Read SelectionReader::readIncremental(XcbLink& link, const Probe& probe, std::size_t maximumBytes) {
  auto announced = link.reply(xcb_get_property(link.get(), 0, probe.window, probe.property, XCB_ATOM_ANY, 0, 1),
                              xcb_get_property_reply);
  if (!announced) return absent();
  std::size_t lowerBound = 0;
  if (xcb_get_property_value_length(announced->get()) >= 4) {
    lowerBound = *static_cast<const std::uint32_t*>(xcb_get_property_value(announced->get()));
  }
  if (lowerBound > maximumBytes) return tooLarge();
  {
    std::lock_guard lock(mutex_);
    newValues_ = consumed_ = 0;
  }
  xcb_delete_property(link.get(), probe.window, probe.property);
  if (!link.flush()) return absent();
  // Room for the announced size at once, so the chunks are copied once.
  Bytes data;
  data.reserve(lowerBound);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (!waitFor(lock, &SelectionReader::chunkArrived) || cancelled_) return absent();
      ++consumed_;
    }
    const auto room = static_cast<std::uint32_t>(std::min<std::size_t>((maximumBytes - data.size()) / 4 + 1, kMaxWords));
    auto chunk = link.reply(
        xcb_get_property(link.get(), 1, probe.window, probe.property, XCB_GET_PROPERTY_TYPE_ANY, 0, room),
        xcb_get_property_reply);
    if (!chunk) return absent();
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(chunk->get()));
    if ((*chunk)->bytes_after > 0 || length > maximumBytes - data.size()) return tooLarge();
    if (length == 0) return {Status::present, std::move(data)};
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(chunk->get()));
    data.insert(data.end(), value, value + length);
    (void)link.flush();
  }
}

bool SelectionReader::waitFor(std::unique_lock<std::mutex>& lock, bool (SelectionReader::*ready)() const) {
  return changed_.wait_for(lock, patience_, [this, ready] { return (this->*ready)(); });
}

bool SelectionReader::event(const xcb_generic_event_t& event) {
  const std::uint8_t type = event.response_type & 0x7f;
  std::lock_guard lock(mutex_);
  if (window_ == XCB_WINDOW_NONE) return false;
  if (type == XCB_SELECTION_NOTIFY) {
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
    if (notify.requestor != window_ || notify.target != target_) return false;
    if (notify.property != property_ && notify.property != XCB_ATOM_NONE) return false;
    notified_ = true;
    answeredProperty_ = notify.property;
  } else if (type == XCB_PROPERTY_NOTIFY) {
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (notify.window != window_ || notify.atom != property_ || notify.state != XCB_PROPERTY_NEW_VALUE) return false;
    ++newValues_;
  } else {
    return false;
  }
  changed_.notify_all();
  return true;
}

void SelectionReader::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

void SelectionReader::resume() {
  std::lock_guard lock(mutex_);
  cancelled_ = false;
}

}  // namespace quandrel::platform
