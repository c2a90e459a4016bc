#include "core/frame_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/error.h"
#include "core/core_test_support.h"

namespace quandrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Bytes payloadOf(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(FrameDecoder, EncodeWritesBigEndianLengthThenPayloadUpToTheLimit) {
  const Bytes payload = payloadOf(65536, 3);
  const Bytes frame = FrameDecoder::encode(payload, FrameDecoder::maximumPayload);
  ASSERT_EQ(frame.size(), 65540u);
  EXPECT_THAT(Bytes(frame.begin(), frame.begin() + 4), ElementsAre(0x00, 0x01, 0x00, 0x00));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + 4));

  EXPECT_EQ(FrameDecoder::encode(Bytes{0xAB}, 1), (Bytes{0, 0, 0, 1, 0xAB}));
  EXPECT_EQ(errorOf<FrameError>([] { FrameDecoder::encode(payloadOf(65537, 0), 65536); }), FrameError::oversized);
  EXPECT_EQ(errorOf<FrameError>([] { FrameDecoder::encode(Bytes{}, 65536); }), FrameError::empty);
  EXPECT_EQ(errorOf<FrameError>([] { FrameDecoder::encode(Bytes{1}, 0); }), FrameError::oversized);
}

TEST(FrameDecoder, OneByteAtATimeGivesTheSamePayloadsAsOneCall) {
  const std::vector<Bytes> payloads{payloadOf(1, 1), payloadOf(300, 2), payloadOf(65536, 3), payloadOf(5, 4)};
  Bytes stream;
  for (const auto& p : payloads) {
    const Bytes frame = FrameDecoder::encode(p, FrameDecoder::maximumPayload);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }

  FrameDecoder whole(FrameDecoder::maximumPayload);
  EXPECT_EQ(whole.append(stream), payloads);

  FrameDecoder bytewise(FrameDecoder::maximumPayload);
  std::vector<Bytes> collected;
  for (std::uint8_t b : stream) {
    auto done = bytewise.append(ByteSpan(&b, 1));
    collected.insert(collected.end(), done.begin(), done.end());
  }
  EXPECT_EQ(collected, payloads);
}

TEST(FrameDecoder, OneCallCanFinishAPayloadCompleteOthersAndKeepAPartialPrefix) {
  FrameDecoder decoder(FrameDecoder::maximumPayload);
  const Bytes first = payloadOf(10, 1), second = payloadOf(3, 2), third = payloadOf(4, 3), fourth = payloadOf(2, 4);
  const Bytes firstFrame = FrameDecoder::encode(first, 100);

  EXPECT_THAT(decoder.append(ByteSpan(firstFrame).first(6)), IsEmpty());
  const Bytes fourthFrame = FrameDecoder::encode(fourth, 100);
  const Bytes middle = concat({Bytes(firstFrame.begin() + 6, firstFrame.end()), FrameDecoder::encode(second, 100),
                               FrameDecoder::encode(third, 100), Bytes(fourthFrame.begin(), fourthFrame.begin() + 2)});
  EXPECT_EQ(decoder.append(middle), (std::vector<Bytes>{first, second, third}));

  // The two prefix bytes were kept: the rest of the fourth frame completes it.
  EXPECT_THAT(decoder.append(ByteSpan(fourthFrame).subspan(2, 3)), IsEmpty());
  EXPECT_EQ(decoder.append(ByteSpan(fourthFrame).subspan(5)), (std::vector<Bytes>{fourth}));
  EXPECT_THAT(decoder.append(Bytes{}), IsEmpty());
}

TEST(FrameDecoder, LengthPrefixIsCheckedAgainstTheLimit) {
  struct Case {
    Bytes prefix;
    std::optional<FrameError> error;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, FrameError::empty},
      {{0, 1, 0, 0}, std::nullopt},
      {{0, 1, 0, 1}, FrameError::oversized},
      {{0xFF, 0xFF, 0xFF, 0xFF}, FrameError::oversized},
  };
  for (const auto& c : cases) {
    FrameDecoder decoder(65536);
    if (c.error) {
      EXPECT_EQ(errorOf<FrameError>([&] { decoder.append(c.prefix); }), *c.error);
    } else {
      EXPECT_THAT(decoder.append(c.prefix), IsEmpty());
      EXPECT_EQ(decoder.append(payloadOf(65536, 9)).size(), 1u);
    }
  }
}

TEST(FrameDecoder, AnErrorDropsTheCallsPayloadsAndResetsTheDecoder) {
  FrameDecoder decoder(16);
  const Bytes good = payloadOf(4, 1);
  // A partial frame in progress, then a call that completes it and meets a zero prefix.
  const Bytes frame = FrameDecoder::encode(good, 16);
  EXPECT_THAT(decoder.append(ByteSpan(frame).first(5)), IsEmpty());
  const Bytes bad = concat({Bytes(frame.begin() + 5, frame.end()), Bytes{0, 0, 0, 0}, FrameDecoder::encode(good, 16)});
  EXPECT_EQ(errorOf<FrameError>([&] { decoder.append(bad); }), FrameError::empty);

  // The next call starts from a clean decoder with the same limit.
  EXPECT_EQ(decoder.append(FrameDecoder::encode(good, 16)), (std::vector<Bytes>{good}));
  EXPECT_EQ(decoder.limit(), 16);

  // A reset in the middle of a payload forgets the partial payload too.
  EXPECT_THAT(decoder.append(Bytes{0, 0, 0, 8, 1, 2, 3}), IsEmpty());
  EXPECT_EQ(errorOf<FrameError>([&] { decoder.append(Bytes{4, 5, 6, 7, 8, 0, 0, 0, 17}); }), FrameError::oversized);
  EXPECT_EQ(decoder.append(FrameDecoder::encode(good, 16)), (std::vector<Bytes>{good}));
}

// A reader that fills the payload in place, mixed with ordinary appends,
// gets the same payload and leaves the decoder ready for the next frame.
TEST(FrameDecoder, APayloadFilledInPlaceCompletesLikeAppendedBytes) {
  FrameDecoder decoder(4096);
  const Bytes payload = payloadOf(1000, 3);
  const Bytes frame = FrameDecoder::encode(payload, 4096);
  EXPECT_EQ(decoder.missing(), 0u);
  EXPECT_THAT(decoder.append(ByteSpan(frame).first(4 + 100)), IsEmpty());
  EXPECT_EQ(decoder.missing(), 900u);

  const auto fill = [&](std::size_t from, std::size_t count) {
    Bytes buffer = decoder.takePayload();
    EXPECT_EQ(buffer.size(), from - 4);
    buffer.insert(buffer.end(), frame.begin() + std::ptrdiff_t(from), frame.begin() + std::ptrdiff_t(from + count));
    return decoder.givePayload(std::move(buffer));
  };
  EXPECT_EQ(fill(104, 300), std::nullopt);
  EXPECT_EQ(decoder.missing(), 600u);
  // Nothing appended (a receive that ended): the payload is kept as it was.
  EXPECT_EQ(fill(404, 0), std::nullopt);
  EXPECT_THAT(decoder.append(ByteSpan(frame).subspan(404, 100)), IsEmpty());
  EXPECT_EQ(fill(504, 500), payload);
  EXPECT_EQ(decoder.missing(), 0u);
  EXPECT_EQ(decoder.append(FrameDecoder::encode(payload, 4096)), (std::vector<Bytes>{payload}));
}

// A buffer given back longer than the payload, or shorter than it was taken,
// is refused and resets the decoder.
TEST(FrameDecoder, APayloadGivenBackWithTheWrongSizeIsRefused) {
  const Bytes good = payloadOf(8, 5);
  for (const std::size_t size : {std::size_t{9}, std::size_t{1}}) {
    SCOPED_TRACE(size);
    FrameDecoder decoder(16);
    EXPECT_THAT(decoder.append(Bytes{0, 0, 0, 8, 1, 2}), IsEmpty());
    Bytes buffer = decoder.takePayload();
    buffer.resize(size);
    EXPECT_EQ(errorOf<FrameError>([&] { decoder.givePayload(std::move(buffer)); }), FrameError::oversized);
    EXPECT_EQ(decoder.missing(), 0u);
    EXPECT_EQ(decoder.append(FrameDecoder::encode(good, 16)), (std::vector<Bytes>{good}));
  }
}

}  // namespace
}  // namespace quandrel
