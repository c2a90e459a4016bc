#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QImage>

#include "engine/video/picture_change_log.h"
#include "engine/video/remote_video_surface.h"
#include "engine/video/video_pixel_conversion.h"
#include "platform/video_picture.h"

namespace quandrel {

// The RGB images of a software video view's NV12 pictures, made on the
// renderer's decode queue so that the view's thread only draws them.
//
// Each image is a buffer of a small pool that still holds the picture it
// showed last: only the region where the new picture differs from that one
// is converted again. Each prepared image also names the region where its
// picture differs from the picture prepared before it, so that the view
// repaints only that much of the screen. Where the renderer tells what
// changed (Draw::changed) nothing is compared; otherwise the pictures are.
// Where it also hands over the changed part as it came (Draw::part, the
// BGRA picture of a partial frame), that part is copied, not converted.
//
// Threads: `prepare` on the decode queue (one caller at a time), `take` on
// the view's thread. Images stay valid after this object is gone.
class SoftwarePictureImages {
public:
  using Region = VideoPixelConversion::Region;

  struct Prepared {
    QImage image;
    // The picture prepared just before this one (none for the first).
    std::shared_ptr<const platform::VideoPicture> previous;
    // Where this picture differs from `previous`; nothing when the same.
    std::optional<Region> changed;
  };

  SoftwarePictureImages();

  // Converts the draw's picture, when NV12, into an image kept for `take`;
  // other pictures are left to the view.
  void prepare(const RemoteVideoSurface::Draw& draw);
  // The image prepared for `picture`, taken out; nothing when none was (not
  // NV12, not convertible, or dropped for newer ones).
  std::optional<Prepared> take(const platform::VideoPicture* picture);

private:
  // One image's pixels and the picture they show.
  struct Buffer {
    std::vector<std::uint8_t> pixels;
    std::shared_ptr<const platform::VideoPicture> shows;
    std::uint64_t state = 0;  // the log's state of `shows`
  };
  // Buffers no image uses, shared with the images' clean-ups.
  struct Pool {
    std::mutex lock;
    std::vector<std::unique_ptr<Buffer>> free;
  };
  struct Entry {
    std::shared_ptr<const platform::VideoPicture> picture;
    Prepared prepared;
  };

  std::unique_ptr<Buffer> freeBuffer();
  static QImage imageOver(std::unique_ptr<Buffer> buffer, const std::shared_ptr<Pool>& pool);

  const std::shared_ptr<Pool> pool_;
  // One prepared state with the BGRA picture of its change, where known.
  struct Step {
    std::uint64_t state = 0;
    std::shared_ptr<const platform::VideoPicture> part;
    platform::PictureRect at;
  };

  // Where `picture` differs from the picture prepared before it.
  std::optional<Region> changeOf(const RemoteVideoSurface::Draw& draw) const;
  // Brings `buffer` up to state `state` by copying the parts of every state
  // after its own; false, with nothing written, when one is not known.
  bool copyParts(Buffer& buffer, std::uint64_t state, int width, int height) const;

  std::shared_ptr<const platform::VideoPicture> last_;  // decode queue only
  PictureChangeLog log_;                                // decode queue only
  std::deque<Step> steps_;                              // decode queue only
  std::mutex lock_;
  std::deque<Entry> ready_;
};

}  // namespace quandrel
