#include "engine/video/jpeg_frame_reader.h"

#include "core/remote_view_error.h"
#include "runtime/error.h"

namespace quandrel {

platform::VideoPicture JpegFrameReader::read(platform::JpegCodec& codec, ByteSpan jpeg,
                                             const RemoteViewFrame& frame) {
  frame.validate();
  const auto size = codec.readHeader(jpeg);
  if (!size || size->width != frame.width || size->height != frame.height) fail(RemoteViewError::invalidFrame);
  auto picture = codec.decode(jpeg, *size);
  if (!picture || picture->width != frame.width || picture->height != frame.height) {
    fail(RemoteViewError::invalidFrame);
  }
  return std::move(*picture);
}

}  // namespace quandrel
