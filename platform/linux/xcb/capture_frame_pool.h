#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"

namespace quandrel::platform {

// The full-size BGRA pictures (4 bytes a pixel, rows packed) a display
// stream keeps between grabs, so that each grab reads only what changed on
// the screen instead of the whole display.
//
// A picture handed out stays unwritten while anyone else holds it (the
// consumer, a picture waiting for delivery): the next grab writes into a
// picture nobody else holds, and reads into it everything it has missed
// since it was last written (the screen's changes since then and the
// pointer drawn into it), or all of it when it is new. At most
// kPictures are kept; when all are held elsewhere a new one is made and the
// oldest is let go.
//
// Threads: one thread at a time (the stream's grab thread). The pictures'
// shared owners may release them on any thread.
class CaptureFramePool {
public:
  static constexpr std::size_t kPictures = 3;
  // A list of rectangles to read longer than this is read as the one
  // rectangle around them (one round trip instead of many).
  static constexpr std::size_t kMaximumReads = 16;

  CaptureFramePool(std::int64_t width, std::int64_t height);

  struct Grab {
    std::shared_ptr<std::vector<std::uint8_t>> pixels;
    // The parts of `pixels` to read from the screen now, inside the picture,
    // not overlapping each other's rows needlessly: the whole picture for a
    // new one.
    std::vector<PixelRect> reads;
  };

  // Starts the next grab. `damage` is where the screen changed since the
  // previous grab began (rectangles of the picture; absent: anywhere).
  Grab begin(const std::optional<std::vector<PixelRect>>& damage);
  // Ends the grab `begin` started: the pointer was drawn over the screen's
  // pixels at `pointer` (empty: not drawn), and `late` is where the screen
  // changed while the grab read (absent: unknown): a read may already show
  // such a change, so it counts for this picture and is carried into the
  // next grab's damage. The result is where the picture may differ from the
  // previous grab's: nothing when that is not known (the first grab,
  // unknown damage).
  std::optional<std::vector<PixelRect>> finish(PixelRect pointer, const std::optional<std::vector<PixelRect>>& late);

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }

private:
  struct Picture {
    std::shared_ptr<std::vector<std::uint8_t>> pixels;
    // What the picture has missed since it was last written.
    std::vector<PixelRect> missed;
    bool missedAll = true;
    // Where the pointer is drawn into it.
    PixelRect pointer;
    std::uint64_t written = 0;
  };

  static void add(std::vector<PixelRect>& rects, const PixelRect& rect);
  Picture& choose();

  const std::int64_t width_;
  const std::int64_t height_;
  std::vector<Picture> pictures_;
  Picture* current_ = nullptr;
  std::uint64_t grabs_ = 0;
  // The current grab's damage; absent: unknown.
  std::optional<std::vector<PixelRect>> damage_;
  // Changes seen late by the previous grab, for the next one; absent:
  // unknown.
  std::optional<std::vector<PixelRect>> carried_ = std::vector<PixelRect>{};
  // Where the previous grab drew the pointer; absent before the first grab.
  std::optional<PixelRect> previousPointer_;
};

}  // namespace quandrel::platform
