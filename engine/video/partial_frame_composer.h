#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/video/picture_change_log.h"
#include "platform/video_picture.h"

namespace quandrel {

// Makes the whole pictures a view is handed on the viewing side: each
// partial frame's picture (one part of the screen) is drawn over the latest
// whole picture into a picture of its own, so every picture handed on stays
// as it is while a view still draws it.
//
// The pictures come in the view's format (`output`). NV12 (a view that
// converts in its shader): whole pictures are handed on as they come and
// parts are converted into the latest picture's colour reading. BGRA (a view
// that paints with the CPU): a whole NV12 picture is converted, again only
// where it differs from the latest picture, and parts are written as they
// are, straight into place.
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
  using Format = platform::VideoPicture::Format;
  // Writes a part's pixels as BGRA into `rows`, `stride` bytes apart (the
  // part's rectangle, no more); false when it could not, leaving the rows in
  // any state.
  using PartWriter = std::function<bool(std::uint8_t* rows, std::size_t stride)>;

  explicit PartialFrameComposer(Format output = Format::nv12);

  // A whole picture (decoded from a whole frame) becomes the latest one, and
  // is returned: `picture` itself, or with BGRA output, for an NV12 picture
  // that names its colour matrix, its conversion. `changed`: where it
  // differs from the whole picture before it, when known; a BGRA output then
  // compares nothing, otherwise it compares the two NV12 pictures.
  Picture whole(Picture picture, std::optional<platform::PictureRect> changed);
  // The latest picture with `rect` written by `write`, which becomes the
  // latest picture. Nothing, with nothing changed, when there is no latest
  // picture, `rect` leaves it, `write` fails, an NV12 picture's `rect` does
  // not begin on a whole 2 x 2 block of colour samples (or end on one before
  // its right or bottom edge), or it names no colour matrix.
  Picture compose(const platform::PictureRect& rect, const PartWriter& write);
  // The same with the part's pixels given: nothing too when `part` is not a
  // valid BGRA picture of `rect`'s size.
  Picture compose(const platform::VideoPicture& part, const platform::PictureRect& rect);
  const Picture& latest() const { return latest_; }
  // Where the latest picture differs from the one before it (empty: in
  // nothing); nothing when that is not known.
  const std::optional<platform::PictureRect>& latestChange() const { return latestChange_; }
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
  void giveBack(std::unique_ptr<Buffer> buffer);
  // Brings `buffer` up to the latest picture, leaving out what `covered`
  // (about to be written) holds.
  void catchUp(Buffer& buffer, const platform::PictureRect& covered) const;
  // The BGRA conversion of whole NV12 `picture`; nothing when it names no
  // colour matrix.
  Picture converted(const Picture& picture, std::optional<platform::PictureRect> changed);
  // Where the conversion of `picture` differs from the latest picture;
  // nothing when not known.
  std::optional<platform::PictureRect> convertedChange(const platform::VideoPicture& picture,
                                                       std::optional<platform::PictureRect> changed) const;

  const Format output_;
  const std::shared_ptr<Pool> pool_;
  Picture latest_;
  std::optional<platform::PictureRect> latestChange_;
  PictureChangeLog log_;
  // BGRA output: the NV12 picture the latest whole one was converted from,
  // and the rectangle around the parts written over it since.
  Picture convertedFrom_;
  platform::PictureRect partsSince_;
  // A part's BGRA pixels before they are converted into an NV12 picture.
  platform::VideoPicture scratch_;
};

}  // namespace quandrel
