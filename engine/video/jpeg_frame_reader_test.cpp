#include "engine/video/jpeg_frame_reader.h"

#include <gtest/gtest.h>

#include "core/remote_view_error.h"
#include "platform/fake/fake_jpeg_codec.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

RemoteViewFrame header(std::int64_t width, std::int64_t height) {
  return RemoteViewFrame::make(Uuid::random(), Uuid::random(), 1, width, height, 13, RemoteViewCodec::jpeg, true);
}

TEST(JpegFrameReaderTest, DecodesOnlyJpegsOfTheHeadersSize) {
  platform::FakeJpegCodec codec;
  const auto picture = JpegFrameReader::read(codec, platform::FakeJpegCodec::encode(40, 30, 1, 2, 3), header(40, 30));
  EXPECT_EQ(picture.width, 40);
  EXPECT_EQ(picture.luma[2], 3);

  const struct {
    const char* name;
    Bytes jpeg;
    RemoteViewFrame frame;
  } refused[] = {
      {"larger than the header", platform::FakeJpegCodec::encode(41, 30, 0, 0, 0), header(40, 30)},
      {"smaller than the header", platform::FakeJpegCodec::encode(40, 29, 0, 0, 0), header(40, 30)},
      {"no JPEG", Bytes(13, 0x42), header(40, 30)},
      {"header beyond 4096", platform::FakeJpegCodec::encode(5000, 30, 0, 0, 0),
       [] {
         RemoteViewFrame f = header(40, 30);
         f.width = 5000;  // built memberwise, as a peer's header could be
         return f;
       }()},
  };
  const int decodesBefore = codec.decodeCount();
  for (const auto& c : refused) {
    try {
      JpegFrameReader::read(codec, c.jpeg, c.frame);
      ADD_FAILURE() << c.name;
    } catch (const Error<RemoteViewError>& e) {
      EXPECT_EQ(e.code(), RemoteViewError::invalidFrame) << c.name;
    }
  }
  EXPECT_EQ(codec.decodeCount(), decodesBefore) << "nothing is decoded before the header passed";
}

}  // namespace
}  // namespace quandrel
