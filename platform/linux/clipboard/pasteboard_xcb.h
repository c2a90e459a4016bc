#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/pasteboard.h"
#include "platform/platform.h"

namespace quandrel::platform {

class PasteboardXcbCore;

// The general pasteboard as the X11 CLIPBOARD selection, on a connection and
// pump thread of its own (a transfer never waits behind input work, and the
// engines may block on it from any thread but the pump).
//
// Content: another owner's targets read as items through one table (see
// selection_content.h): the entries of its list of copied files (its
// copied-files form, else its uri-list) are items of their own, file URIs
// naming this computer made local, everything else is item 0. A write takes
// the selection and offers item 0 and every item's file URLs, the URLs in
// the three forms the desktop's file managers paste from; the other
// representations of further items are lost.
// While we own the selection, reads answer from our own copy without a
// round trip.
//
// Change count: moves by one with each write and each change of owner that
// XFixes reports, and when the display goes away or comes back. A
// clipboard manager that takes the selection right after our write and
// offers the same bytes for every target we offered does not move it, so
// our own publication never comes back to us as a foreign copy. Every move
// is reported to the change watches: from the pump thread (or the thread
// checking a new owner) for another owner's copy, from the writer's thread
// for a write.
//
// Blocking: every call may be made from any thread except the pump's and
// blocks until answered. A read of another owner's content waits at most
// `patience` for each answer or INCR chunk and then reads as absent; a
// transfer to another client that stalls that long is dropped.
class PasteboardXcb final : public Pasteboard {
public:
  struct Options {
    std::string display;  // empty: $DISPLAY
    std::chrono::milliseconds patience{2000};
    // How soon after our write a new owner with the same content is taken
    // for a clipboard manager keeping it.
    std::chrono::milliseconds managerWindow{3000};
  };

  // Unavailable without a display or without XFixes; failed when the
  // display cannot be reached.
  static Created<PasteboardXcb> make(const Options& options);
  ~PasteboardXcb() override;

  std::string name() const override;
  std::int64_t changeCount() override;
  std::size_t itemCount() override;
  std::vector<std::string> types(std::size_t item) override;
  Read data(std::size_t item, std::string_view type, std::size_t maximumBytes) override;
  std::expected<void, PlatformError> write(std::vector<Item> items) override;
  Created<Watch> watchChanges(Executor& queue, std::function<void()> changed) override;

  // Waits until no check of a new owner's content is under way (for tests,
  // which then see its outcome in the change count).
  void waitForOwnerCheck();

private:
  explicit PasteboardXcb(std::shared_ptr<PasteboardXcbCore> core) : core_(std::move(core)) {}

  std::shared_ptr<PasteboardXcbCore> core_;
};

}  // namespace quandrel::platform
