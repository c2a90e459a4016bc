#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/linux/xcb/xcb_link.h"
#include "platform/pasteboard.h"

namespace quandrel::platform {

// The requesting side of selection transfers: asks the owner of a selection
// to convert it to a target into a property of our window and reads the
// answer, whole or in INCR chunks.
//
// Threads: `fetch` runs on the caller's thread and blocks (one fetch at a
// time; others wait their turn); the pump thread feeds it the events of our
// window through `event`. A fetch gives up when the owner leaves it waiting
// longer than `patience` for its answer or for the next INCR chunk, and
// when `cancel` is called (the display went away).
class SelectionReader {
public:
  explicit SelectionReader(std::chrono::milliseconds patience) : patience_(patience) {}

  // The bytes of `target` of `selection`, at most `maximumBytes` of them:
  // absent when there is no owner, it refuses, breaks off or stops
  // answering; tooLarge as soon as the size is known to pass the limit
  // (nothing more is read).
  Pasteboard::Read fetch(XcbLink& link, xcb_window_t window, xcb_atom_t selection, xcb_atom_t target,
                         std::size_t maximumBytes);

  // Pump thread: an event of the display; true when it was for a fetch.
  bool event(const xcb_generic_event_t& event);
  // Any thread: the fetch under way, and those after it until `resume`,
  // end as absent at once.
  void cancel();
  void resume();

private:
  struct Probe;
  bool waitFor(std::unique_lock<std::mutex>& lock, bool (SelectionReader::*ready)() const);
  bool answered() const { return notified_ || cancelled_; }
  bool chunkArrived() const { return newValues_ > consumed_ || cancelled_; }
  Pasteboard::Read readWhole(XcbLink& link, const Probe& probe, std::size_t maximumBytes);
  Pasteboard::Read readIncremental(XcbLink& link, const Probe& probe, std::size_t maximumBytes);

  const std::chrono::milliseconds patience_;
  std::mutex fetchMutex_;
  unsigned rotation_ = 0;

  // The fetch under way, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t property_ = XCB_ATOM_NONE;
  xcb_atom_t target_ = XCB_ATOM_NONE;
  bool notified_ = false;
  xcb_atom_t answeredProperty_ = XCB_ATOM_NONE;
  std::uint64_t newValues_ = 0;
  std::uint64_t consumed_ = 0;
  bool cancelled_ = false;
};

}  // namespace quandrel::platform
