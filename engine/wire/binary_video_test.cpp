#include "engine/wire/binary_video.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/remote_view_error.h"
#include "runtime/error.h"
#include "runtime/testing/golden_bytes.h"

namespace quandrel {
namespace {

// Records in these tests are written out byte by byte from the record layout;
// the encoder is checked against them, never the reverse.
using testing::cat;
using testing::hex;

const Uuid kSession = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");
const Uuid kFrameId = *Uuid::fromString("FEDCBA98-7654-3210-0123-456789ABCDEF");
const std::string_view kSessionHex = "00112233 4455 6677 8899 AABBCCDDEEFF";
const std::string_view kFrameIdHex = "FEDCBA98 7654 3210 0123 456789ABCDEF";
const Bytes kPayload = hex("AA BB CC");

// Header of a record up to and including the payload length.
Bytes header(std::string_view sequence, std::string_view width, std::string_view height, std::string_view codec,
             std::string_view flags, std::string_view length) {
  return cat({hex("51 44 56 32"), hex(kSessionHex), hex(kFrameIdHex), hex(sequence), hex(width), hex(height),
              hex(codec), hex(flags), hex(length)});
}

// x 0.25, y 0, width 0.5, height 1.
const std::string_view kRectHex = "3FD0000000000000 0000000000000000 3FE0000000000000 3FF0000000000000";

RemoteViewFrame frame(std::int64_t width, std::int64_t height, std::int64_t byteCount) {
  return RemoteViewFrame{kFrameId, kSession, 9, width, height, byteCount, std::nullopt, std::nullopt, std::nullopt};
}

void expectInvalidFrame(const std::function<void()>& action, const std::string& label) {
  try {
    action();
    ADD_FAILURE() << label << ": no error";
  } catch (const Error<RemoteViewError>& e) {
    EXPECT_EQ(e.code(), RemoteViewError::invalidFrame) << label;
  }
}

TEST(BinaryVideo, GoldenRecords) {
  struct Case {
    std::string label;
    RemoteViewFrame frame;
    Bytes record;
  };
  const std::vector<Case> cases{
      {"h264 key frame without rectangle",
       RemoteViewFrame::make(kFrameId, kSession, 0x0102030405060708, 4096, 1, 3, RemoteViewCodec::h264, true),
       cat({header("0102030405060708", "1000", "0001", "01", "01", "00000003"), kPayload})},
      {"hevc delta frame with rectangle",
       RemoteViewFrame::make(kFrameId, kSession, std::numeric_limits<std::uint64_t>::max(), 2, 4096, 3,
                             RemoteViewCodec::hevc, false, RemoteFrameContentRect{0.25, 0, 0.5, 1}),
       cat({header("FFFFFFFFFFFFFFFF", "0002", "1000", "02", "02", "00000003"), hex(kRectHex), kPayload})},
      {"jpeg key frame with rectangle",
       RemoteViewFrame::make(kFrameId, kSession, 1, 640, 480, 3, RemoteViewCodec::jpeg, true,
                             RemoteFrameContentRect{0.25, 0, 0.5, 1}),
       cat({header("0000000000000001", "0280", "01E0", "00", "03", "00000003"), hex(kRectHex), kPayload})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(BinaryVideo::encode(c.frame, kPayload), c.record);
    EXPECT_EQ(BinaryVideo::decode(c.record), (BinaryVideo::Decoded{c.frame, kPayload}));
  }
}

TEST(BinaryVideo, AbsentCodecAndKeyFrameAreWrittenAsJpegKeyFrame) {
  const Bytes record = BinaryVideo::encode(frame(2, 3, 3), kPayload);
  EXPECT_EQ(record, cat({header("0000000000000009", "0002", "0003", "00", "01", "00000003"), kPayload}));
  const BinaryVideo::Decoded back = BinaryVideo::decode(record);
  EXPECT_EQ(back.frame.codec, RemoteViewCodec::jpeg);
  EXPECT_EQ(back.frame.keyFrame, true);
  EXPECT_FALSE(back.frame.contentRect);
}

TEST(BinaryVideo, LargestFrameRoundTrips) {
  const Bytes payload(RemoteViewFrame::maximumBytes, 0x5A);
  const RemoteViewFrame big = RemoteViewFrame::make(kFrameId, kSession, 1, 4096, 4096, RemoteViewFrame::maximumBytes,
                                                    RemoteViewCodec::hevc, true, RemoteFrameContentRect{0, 0, 1, 1});
  const Bytes record = BinaryVideo::encode(big, payload);
  EXPECT_EQ(record.size(), BinaryVideo::kMaximumBytes);
  EXPECT_EQ(BinaryVideo::decode(record), (BinaryVideo::Decoded{big, payload}));
}

TEST(BinaryVideo, EncodeRefusesHeadersTheRecordCannotHoldInsteadOfTruncating) {
  struct Case {
    std::string label;
    RemoteViewFrame frame;
    std::size_t payloadBytes;
  };
  RemoteViewFrame badRect = frame(100, 100, 3);
  badRect.contentRect = RemoteFrameContentRect{0, 0, 0.005, 1};  // half a pixel wide
  RemoteViewFrame sequenceZero = frame(2, 2, 3);
  sequenceZero.sequence = 0;
  const std::vector<Case> cases{
      // Cut to 16 bits this width would read back as 1.
      {"width 65537", frame(65537, 2, 3), 3},
      {"height 65540", frame(2, 65540, 3), 3},
      {"width 5000", frame(5000, 2, 3), 3},
      {"negative width", frame(-1, 2, 3), 3},
      {"width 0", frame(0, 2, 3), 3},
      // Cut to 32 bits this count would equal the three payload bytes.
      {"byte count 2^32 + 3", frame(2, 2, (std::int64_t{1} << 32) + 3), 3},
      {"byte count above the frame limit", frame(2, 2, RemoteViewFrame::maximumBytes + 1),
       RemoteViewFrame::maximumBytes + 1},
      {"byte count 0", frame(2, 2, 0), 0},
      {"byte count differs from payload", frame(2, 2, 4), 3},
      {"rectangle below one pixel", badRect, 3},
      {"sequence 0", sequenceZero, 3},
  };
  for (const Case& c : cases) {
    const Bytes payload(c.payloadBytes, 1);
    expectInvalidFrame([&] { BinaryVideo::encode(c.frame, payload); }, c.label);
  }
}

TEST(BinaryVideo, DecodeRefusesRecordsOutsideTheLayout) {
  const Bytes plain = cat({header("0000000000000001", "0002", "0002", "01", "01", "00000003"), kPayload});
  const Bytes withRect =
      cat({header("0000000000000001", "0002", "0002", "01", "03", "00000003"), hex(kRectHex), kPayload});
  ASSERT_NO_THROW(BinaryVideo::decode(plain));
  ASSERT_NO_THROW(BinaryVideo::decode(withRect));

  const auto patched = [](Bytes record, std::size_t offset, std::string_view bytes) {
    const Bytes replacement = hex(bytes);
    std::copy(replacement.begin(), replacement.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
    return record;
  };
  const auto without = [](Bytes record) {
    record.pop_back();
    return record;
  };
  const auto withExtra = [](Bytes record) {
    record.push_back(0);
    return record;
  };
  Bytes tooLong(BinaryVideo::kMaximumBytes + 1, 0);
  std::copy(BinaryVideo::magic.begin(), BinaryVideo::magic.end(), tooLong.begin());

  const std::vector<std::pair<std::string, Bytes>> cases{
      {"53 bytes", Bytes(plain.begin(), plain.begin() + 53)},
      {"8,000,087 bytes", tooLong},
      {"magic QDV1", patched(plain, 0, "51445631")},
      {"input magic", patched(plain, 0, "51444931")},
      {"codec 3", patched(plain, 48, "03")},
      {"flags 4", patched(plain, 49, "04")},
      {"flags 128", patched(plain, 49, "81")},
      {"payload one byte short", without(plain)},
      {"payload one byte long", withExtra(plain)},
      {"rectangle record one byte short", without(withRect)},
      {"rectangle record one byte long", withExtra(withRect)},
      {"rectangle flag without rectangle bytes", patched(plain, 49, "03")},
      {"rectangle bytes without the flag", patched(withRect, 49, "01")},
      {"length above the record", patched(plain, 50, "FFFFFFFF")},
      // The frame's own limits.
      {"sequence 0", patched(plain, 36, "0000000000000000")},
      {"width 0", patched(plain, 44, "0000")},
      {"width 5000", patched(plain, 44, "1388")},
      {"height 0", patched(plain, 46, "0000")},
      {"empty payload", header("0000000000000001", "0002", "0002", "01", "01", "00000000")},
      {"rectangle x NaN", patched(withRect, 54, "7FF8000000000000")},
      {"rectangle width infinite", patched(withRect, 70, "7FF0000000000000")},
      {"rectangle outside the frame", patched(withRect, 54, "3FF0000000000000")},
  };
  for (const auto& [label, record] : cases) {
    expectInvalidFrame([&] { BinaryVideo::decode(record); }, label);
  }
}

TEST(BinaryVideo, DecodedPayloadIsItsOwnBuffer) {
  Bytes record = BinaryVideo::encode(frame(2, 2, 3), kPayload);
  const BinaryVideo::Decoded back = BinaryVideo::decode(record);
  std::fill(record.begin(), record.end(), 0);
  EXPECT_EQ(back.data, kPayload);
}

}  // namespace
}  // namespace quandrel
