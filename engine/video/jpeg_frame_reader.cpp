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

void JpegFrameReader::readInto(platform::JpegCodec& codec, ByteSpan jpeg, const RemoteViewFrame& frame,
                               std::uint8_t* rows, std::size_t stride) {
  frame.validate();
  // The codec reads the header before it decodes anything.
  const platform::JpegCodec::PixelSize size{static_cast<int>(frame.width), static_cast<int>(frame.height)};
  if (rows == nullptr || stride < static_cast<std::size_t>(size.width) * 4 ||
      !codec.decodeInto(jpeg, size, rows, stride)) {
    fail(RemoteViewError::invalidFrame);
  }
}

}  // namespace quandrel
