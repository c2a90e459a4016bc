// fuzz-links: quandrel_video quandrel_platform_ffmpeg quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes as a received JPEG frame of a header's size, through the
// libturbojpeg backend. The first two bytes choose the header's width and
// height (1 to 256 each); a picture that passes has exactly that size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/remote_view_error.h"
#include "engine/video/jpeg_frame_reader.h"
#include "platform/linux/ffmpeg/jpeg_codec_turbojpeg.h"
#include "runtime/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  if (size < 3) return 0;
  const std::int64_t width = data[0] + 1;
  const std::int64_t height = data[1] + 1;
  const ByteSpan jpeg(data + 2, size - 2);
  platform::JpegCodecTurbojpeg codec;
  try {
    const auto frame = RemoteViewFrame::make(Uuid(), Uuid(), 1, width, height,
                                             static_cast<std::int64_t>(jpeg.size()), RemoteViewCodec::jpeg, true);
    const auto picture = JpegFrameReader::read(codec, jpeg, frame);
    if (picture.width != width || picture.height != height || !picture.isValid()) std::abort();
  } catch (const Error<RemoteViewError>&) {
  }
  return 0;
}
