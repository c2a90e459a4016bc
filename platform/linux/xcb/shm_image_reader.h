#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "platform/linux/xcb/xcb_error.h"
#include "platform/linux/xcb/xcb_link.h"

namespace quandrel::platform {

// Pixels of a drawable read into memory: 32 bits a pixel, rows packed.
struct DrawablePixels {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> bytes;
};

// Reads rectangles of drawables (the root window, a window's pixmap) of 24 or
// 32 bits depth as BGRA with opaque alpha, through one shared-memory segment
// when the server offers MIT-SHM to this client, else with GetImage.
//
// Threads: one thread at a time (the stream's grab thread). The segment is
// made on first use, grown when a larger rectangle is read, and detached and
// removed when the reader goes. The segment is marked for removal as soon as
// the server has attached it, so it never outlives both processes.
class ShmImageReader {
public:
  explicit ShmImageReader(std::shared_ptr<XcbLink> link);
  ~ShmImageReader();
  ShmImageReader(const ShmImageReader&) = delete;
  ShmImageReader& operator=(const ShmImageReader&) = delete;

  // The rectangle of `drawable`; the X error when the drawable is gone or
  // the rectangle lies outside it. A drawable of another depth than 24 or 32
  // bits gives a protocol error of code 0.
  std::expected<DrawablePixels, XcbError> read(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                               std::uint16_t width, std::uint16_t height);
  // The same rectangle written into the caller's BGRA rows: row r of the
  // rectangle goes to `target` + r × `targetStride` (4 × width bytes each,
  // which the caller provides). Nothing is written on an error.
  // `alsoSend`, when given, runs once the read's request is queued and before
  // its reply is awaited, on the calling thread: requests it makes on the
  // same link reach the server right behind the read and go out with it, so
  // their replies cost no round trip of their own.
  std::expected<void, XcbError> readInto(xcb_drawable_t drawable, std::int16_t x, std::int16_t y, std::uint16_t width,
                                         std::uint16_t height, std::uint8_t* target, std::size_t targetStride,
                                         const std::function<void()>& alsoSend = {});

  // Whether reads go through shared memory (false: GetImage).
  bool sharedMemory() const { return useShm_; }

private:
  bool ensureSegment(std::size_t bytes);
  void releaseSegment();
  std::expected<void, XcbError> readShared(xcb_drawable_t drawable, std::int16_t x, std::int16_t y, std::uint16_t width,
                                           std::uint16_t height, std::uint8_t* target, std::size_t targetStride,
                                           const std::function<void()>& alsoSend);
  std::expected<void, XcbError> readPlain(xcb_drawable_t drawable, std::int16_t x, std::int16_t y, std::uint16_t width,
                                          std::uint16_t height, std::uint8_t* target, std::size_t targetStride,
                                          const std::function<void()>& alsoSend);

  std::shared_ptr<XcbLink> link_;
  bool useShm_ = false;
  std::uint32_t segment_ = 0;
  int shmId_ = -1;
  std::uint8_t* memory_ = nullptr;
  std::size_t size_ = 0;
};

// Copies `count` 32-bit pixels from `from` to `to` (aligned for 32-bit
// words), setting alpha to 255.
void copyOpaque(const std::uint8_t* from, std::uint8_t* to, std::size_t count);

}  // namespace quandrel::platform
