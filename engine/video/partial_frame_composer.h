#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/video/picture_change_log.h"
#include "platform/video_picture.h"

namespace quandrel {

// Makes whole pictures out of partial frames on the viewing side: each
// partial frame's picture (one part of the screen) is drawn over the latest
// whole picture into a picture of its own, so every picture handed on stays
// as it is while a view still draws it.
//
// The pictures come from a small pool of buffers that return when the last
// holder lets go; a buffer taken again is brought up to the latest picture
// by copying only what changed since it last showed one (PictureChangeLog),
// so a small change costs about its own size, not the screen's.
//
// Threads: one owner at a time (the renderer's decode queue); the pictures
// handed out may be held and let go on any thread.
class PartialFrameComposer {
public:
  using Picture = std::shared_ptr<const platform::VideoPicture>;

  PartialFrameComposer();

  // A whole picture (decoded from a whole frame) becomes the latest one.
  // `changed`: where it differs from the latest one before, when known.
  void whole(Picture picture, std::optional<platform::PictureRect> changed);
  // The latest picture with `part` (a BGRA picture) in place of `rect`,
  // which becomes the latest picture. Nothing, with nothing changed, when
  // there is no latest picture, `part` is not a valid BGRA picture of
  // `rect`'s size, `rect` leaves the latest picture, an NV12 picture's
  // `rect` does not begin on a whole 2 x 2 block of colour samples (or end
  // on one before its right or bottom edge), or it names no colour matrix.
  Picture compose(const platform::VideoPicture& part, const platform::PictureRect& rect);
  const Picture& latest() const { return latest_; }
  // Forgets the latest picture (a new session).
  void reset();

  // Buffers kept for reuse beyond those in use.
  static constexpr std::size_t kKeptBuffers = 3;

private:
  struct Buffer {
    platform::VideoPicture picture;
    std::uint64_t state = 0;  // the log's state it shows; 0: none
  };
  struct Pool {
    std::mutex lock;
    std::vector<std::unique_ptr<Buffer>> free;
  };

  std::unique_ptr<Buffer> takeBuffer();
  Picture share(std::unique_ptr<Buffer> buffer);
  // Brings `buffer` up to the latest picture, leaving out what `covered`
  // (about to be written) holds.
  void catchUp(Buffer& buffer, const platform::PictureRect& covered) const;

  const std::shared_ptr<Pool> pool_;
  Picture latest_;
  PictureChangeLog log_;
};

}  // namespace quandrel
