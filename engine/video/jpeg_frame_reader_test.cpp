#include "engine/video/jpeg_frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(5000) * 30 * 4, 0x55);
  for (const auto& c : refused) {
    for (const bool into : {false, true}) {
      try {
        if (into) {
          JpegFrameReader::readInto(codec, c.jpeg, c.frame, rows.data(), static_cast<std::size_t>(c.frame.width) * 4);
        } else {
          JpegFrameReader::read(codec, c.jpeg, c.frame);
        }
        ADD_FAILURE() << c.name << (into ? " (into rows)" : "");
      } catch (const Error<RemoteViewError>& e) {
        EXPECT_EQ(e.code(), RemoteViewError::invalidFrame) << c.name;
      }
    }
  }
  EXPECT_EQ(codec.decodeCount(), decodesBefore) << "nothing is decoded before the header passed";
  EXPECT_TRUE(std::ranges::all_of(rows, [](std::uint8_t byte) { return byte == 0x55; })) << "nor written";
}

// Into rows of a larger picture: the part's pixels land in its rows alone,
// whatever lies between them stays.
TEST(JpegFrameReaderTest, DecodesIntoTheRowsItIsGiven) {
  platform::FakeJpegCodec codec;
  constexpr std::size_t kStride = 64 * 4;
  std::vector<std::uint8_t> rows(kStride * 30, 0x55);
  JpegFrameReader::readInto(codec, platform::FakeJpegCodec::encode(40, 30, 1, 2, 3), header(40, 30), rows.data(),
                            kStride);
  EXPECT_EQ(rows[2], 3);
  EXPECT_EQ(rows[29 * kStride + 39 * 4 + 2], 3);
  EXPECT_EQ(rows[29 * kStride + 40 * 4], 0x55) << "past the part's width";
  EXPECT_THROW(JpegFrameReader::readInto(codec, platform::FakeJpegCodec::encode(40, 30, 1, 2, 3), header(40, 30),
                                         rows.data(), 39 * 4),
               Error<RemoteViewError>)
      << "rows narrower than the picture";
}

}  // namespace
}  // namespace quandrel
