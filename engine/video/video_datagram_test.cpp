#include "engine/video/video_datagram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/remote_view_error.h"
#include "engine/video/testing/video_test_support.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

using testing::kSession;
const Uuid kOther = *Uuid::fromString("11111111-2222-4333-8444-555555555555");

// A frame whose "QDV2" record is `recordBytes` long (no content rectangle).
struct Sent {
  RemoteViewFrame frame;
  Bytes data;
  std::vector<Bytes> datagrams;
};

Sent sent(std::uint64_t sequence, std::size_t recordBytes, Uuid session = kSession) {
  const std::size_t payload = recordBytes - BinaryVideo::kHeaderBytes;
  Bytes data(payload);
  for (std::size_t i = 0; i < payload; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + sequence);
  auto frame = RemoteViewFrame::make(Uuid::random(), session, sequence, 64, 48, static_cast<std::int64_t>(payload),
                                     RemoteViewCodec::h264, true);
  return {frame, data, VideoDatagram::fragments(frame, data)};
}

std::optional<RemoteViewError> refusal(auto&& action) {
  try {
    action();
  } catch (const Error<RemoteViewError>& e) {
    return e.code();
  }
  return std::nullopt;
}

// A datagram with its header fields rewritten.
Bytes withField(Bytes datagram, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) datagram[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return datagram;
}

TEST(VideoDatagramTest, WriterCutsTheRecordInto1084BytePiecesWithTheDocumentedHeader) {
  const Sent frame = sent(5, 2000);
  ASSERT_EQ(frame.datagrams.size(), 2u);
  EXPECT_EQ(frame.datagrams[0].size(), 1120u);
  const Bytes& second = frame.datagrams[1];
  ASSERT_EQ(second.size(), 952u);
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 4), (Bytes{'Q', 'D', 'D', '1'}));
  EXPECT_TRUE(std::equal(kSession.bytes().begin(), kSession.bytes().end(), second.begin() + 4));
  EXPECT_EQ(Bytes(second.begin() + 20, second.begin() + 36),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0x07, 0xd0, 0, 0, 0x04, 0x3c}));
  const Bytes record = BinaryVideo::encode(frame.frame, frame.data);
  EXPECT_TRUE(std::equal(second.begin() + 36, second.end(), record.begin() + 1084));

  auto bad = frame.frame;
  bad.byteCount += 1;
  EXPECT_EQ(refusal([&] { VideoDatagram::fragments(bad, frame.data); }), RemoteViewError::invalidFrame);
}

TEST(VideoDatagramTest, ReassemblesInAnyOrderCountingDuplicatesOnce) {
  const Sent frame = sent(1, 5000);
  ASSERT_EQ(frame.datagrams.size(), 5u);
  VideoDatagramAssembler assembler;
  for (std::size_t i : {4u, 2u, 2u, 0u, 3u}) EXPECT_FALSE(assembler.append(frame.datagrams[i], kSession, 1.0));
  auto complete = assembler.append(frame.datagrams[1], kSession, 1.01);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->frame, frame.frame);
  EXPECT_EQ(complete->data, frame.data);
  EXPECT_EQ(assembler.lastSequence(), 1u);
  EXPECT_FALSE(assembler.lost());
  EXPECT_EQ(assembler.pendingCount(), 0u);
  // Its own datagrams, and older ones, are refused from now on.
  EXPECT_EQ(refusal([&] { assembler.append(frame.datagrams[0], kSession, 1.02); }), RemoteViewError::invalidFrame);
}

TEST(VideoDatagramTest, RefusesMalformedDatagramsWithoutChangingState) {
  const Sent frame = sent(3, 2000);
  const Bytes& first = frame.datagrams[0];
  const Bytes& last = frame.datagrams[1];
  Bytes tooShort(36, 0);
  Bytes tooLong = first;
  tooLong.push_back(0);
  Bytes wrongMagic = first;
  wrongMagic[3] = '2';
  Bytes shortLast(last.begin(), last.end() - 1);
  Bytes longLast = last;
  longLast.push_back(0);
  Bytes fromOther = sent(3, 2000, kOther).datagrams[0];
  const struct {
    const char* name;
    Bytes datagram;
    RemoteViewError error;
  } cases[] = {
      {"36 bytes", tooShort, RemoteViewError::invalidFrame},
      {"1121 bytes", tooLong, RemoteViewError::invalidFrame},
      {"wrong magic", wrongMagic, RemoteViewError::invalidFrame},
      {"other session", fromOther, RemoteViewError::invalidSequence},
      {"sequence 0", withField(withField(first, 20, 0), 24, 0), RemoteViewError::invalidFrame},
      {"total 53", withField(first, 28, 53), RemoteViewError::invalidFrame},
      {"total 8000087", withField(first, 28, 8000087), RemoteViewError::invalidFrame},
      {"offset 1000", withField(last, 32, 1000), RemoteViewError::invalidFrame},
      {"offset 2168 past total", withField(last, 32, 2168), RemoteViewError::invalidFrame},
      {"last piece 915 bytes", shortLast, RemoteViewError::invalidFrame},
      {"last piece 917 bytes", longLast, RemoteViewError::invalidFrame},
      {"short middle piece", withField(last, 32, 0), RemoteViewError::invalidFrame},
  };
  for (const auto& c : cases) {
    VideoDatagramAssembler assembler;
    EXPECT_FALSE(assembler.append(sent(9, 3000).datagrams[0], kSession, 0));
    const auto refused = refusal([&] { assembler.append(c.datagram, kSession, 10.0); });
    EXPECT_EQ(refused, c.error) << c.name;
    EXPECT_EQ(assembler.pendingCount(), 1u) << c.name << ": the age limit must not run for a refused datagram";
    EXPECT_FALSE(assembler.lost()) << c.name;
  }
  VideoDatagramAssembler assembler;
  EXPECT_EQ(refusal([&] { assembler.append(first, kSession, std::nan("")); }), RemoteViewError::invalidFrame);
  EXPECT_EQ(refusal([&] { assembler.append(first, kSession, std::numeric_limits<double>::infinity()); }),
            RemoteViewError::invalidFrame);
}

TEST(VideoDatagramTest, ATotalDifferentFromTheFirstPieceIsRefused) {
  const Sent frame = sent(3, 3000);
  VideoDatagramAssembler assembler;
  EXPECT_FALSE(assembler.append(frame.datagrams[0], kSession, 0));
  const Bytes other = sent(3, 2500).datagrams[1];
  EXPECT_EQ(refusal([&] { assembler.append(other, kSession, 0); }), RemoteViewError::invalidFrame);
  EXPECT_TRUE(assembler.isPending(3));
}

TEST(VideoDatagramTest, ASingleDatagramFrameNeverSetsLostAtTheStart) {
  VideoDatagramAssembler assembler;
  const Sent frame = sent(7, 1084);
  ASSERT_EQ(frame.datagrams.size(), 1u);
  EXPECT_TRUE(assembler.append(frame.datagrams[0], kSession, 0));
  EXPECT_FALSE(assembler.lost());
}

TEST(VideoDatagramTest, AThirdFramePushesOutTheOldestPending) {
  VideoDatagramAssembler assembler;
  const Sent five = sent(5, 3000), six = sent(6, 3000), seven = sent(7, 3000);
  assembler.append(five.datagrams[0], kSession, 0);
  assembler.append(six.datagrams[0], kSession, 0);
  assembler.append(six.datagrams[1], kSession, 0);
  EXPECT_FALSE(assembler.lost()) << "a datagram of a pending frame removes nothing";
  assembler.append(seven.datagrams[0], kSession, 0);
  EXPECT_TRUE(assembler.lost());
  EXPECT_FALSE(assembler.isPending(5));
  EXPECT_TRUE(assembler.isPending(6));
  EXPECT_TRUE(assembler.isPending(7));
}

TEST(VideoDatagramTest, AFrameOlderThan50MillisecondsStartsAfresh) {
  VideoDatagramAssembler assembler;
  const Sent frame = sent(4, 3000);
  assembler.append(frame.datagrams[0], kSession, 0.0);
  assembler.append(frame.datagrams[1], kSession, 0.05);
  EXPECT_FALSE(assembler.lost()) << "exactly 0.05 s is still in time";
  EXPECT_FALSE(assembler.append(frame.datagrams[2], kSession, 0.051));
  EXPECT_TRUE(assembler.lost());
  assembler.clearLost();
  // Only the last piece survived the restart: the other two are needed again.
  EXPECT_FALSE(assembler.append(frame.datagrams[0], kSession, 0.06));
  EXPECT_TRUE(assembler.append(frame.datagrams[1], kSession, 0.07));
}

TEST(VideoDatagramTest, GapsInHandedBackFramesSetLostAndOlderPendingFramesGo) {
  VideoDatagramAssembler assembler;
  assembler.append(sent(10, 500).datagrams[0], kSession, 0);
  assembler.append(sent(11, 500).datagrams[0], kSession, 0);
  EXPECT_FALSE(assembler.lost()) << "10 then 11";
  const Sent thirteen = sent(13, 3000);
  assembler.append(thirteen.datagrams[0], kSession, 0);
  assembler.append(sent(12, 500).datagrams[0], kSession, 0);
  EXPECT_FALSE(assembler.lost());
  EXPECT_TRUE(assembler.isPending(13));

  VideoDatagramAssembler gap;
  gap.append(sent(10, 500).datagrams[0], kSession, 0);
  const Sent eleven = sent(11, 3000);
  gap.append(eleven.datagrams[0], kSession, 0);
  gap.append(sent(12, 500).datagrams[0], kSession, 0);
  EXPECT_TRUE(gap.lost()) << "10 then 12";
  EXPECT_FALSE(gap.isPending(11));
}

TEST(VideoDatagramTest, ARecordThatFailsToDecodeStaysPendingUntilItExpires) {
  // A well-formed datagram whose record is not a "QDV2" record.
  Bytes datagram(VideoDatagram::kHeaderBytes + 60, 0xee);
  std::copy(VideoDatagram::magic.begin(), VideoDatagram::magic.end(), datagram.begin());
  std::copy(kSession.bytes().begin(), kSession.bytes().end(), datagram.begin() + 4);
  datagram = withField(withField(withField(datagram, 20, 0), 24, 8), 28, 60);
  datagram = withField(datagram, 32, 0);
  VideoDatagramAssembler assembler;
  EXPECT_EQ(refusal([&] { assembler.append(datagram, kSession, 0); }), RemoteViewError::invalidFrame);
  EXPECT_TRUE(assembler.isPending(8));
  EXPECT_EQ(assembler.lastSequence(), 0u);
  assembler.append(sent(9, 3000).datagrams[0], kSession, 0.1);
  EXPECT_FALSE(assembler.isPending(8));
  EXPECT_TRUE(assembler.lost());
}

TEST(VideoDatagramTest, ReliableKeyFrameMovesTheLastSequenceOnlyForward) {
  VideoDatagramAssembler assembler;
  assembler.append(sent(5, 3000).datagrams[0], kSession, 0);
  assembler.append(sent(7, 3000).datagrams[0], kSession, 0);
  assembler.append(sent(8, 3000).datagrams[0], kSession, 0);  // pushes out 5
  ASSERT_TRUE(assembler.lost());
  assembler.acceptedReliableKeyFrame(7);
  EXPECT_EQ(assembler.lastSequence(), 7u);
  EXPECT_FALSE(assembler.lost());
  EXPECT_FALSE(assembler.isPending(7));
  EXPECT_TRUE(assembler.isPending(8));
  assembler.append(sent(9, 3000).datagrams[0], kSession, 0);
  assembler.append(sent(10, 3000).datagrams[0], kSession, 0);
  ASSERT_TRUE(assembler.lost());
  assembler.acceptedReliableKeyFrame(7);
  EXPECT_TRUE(assembler.lost()) << "a sequence not above the last changes nothing";
  EXPECT_EQ(assembler.lastSequence(), 7u);
}

// A partial frame over the stream between two datagram frames is no gap;
// it leaves a loss already seen as it is.
TEST(VideoDatagramTest, APartialFrameOverTheStreamTakesItsPlaceInTheSequence) {
  VideoDatagramAssembler assembler;
  for (const auto& datagram : sent(5, 100).datagrams) assembler.append(datagram, kSession, 0);
  assembler.acceptedReliablePartialFrame(6);
  for (const auto& datagram : sent(7, 100).datagrams) assembler.append(datagram, kSession, 0);
  EXPECT_FALSE(assembler.lost());
  EXPECT_EQ(assembler.lastSequence(), 7u);
  assembler.append(sent(9, 3000).datagrams[0], kSession, 0);
  assembler.acceptedReliablePartialFrame(10);
  EXPECT_FALSE(assembler.isPending(9)) << "older datagrams are no longer wanted";
  assembler.acceptedReliablePartialFrame(4);
  EXPECT_EQ(assembler.lastSequence(), 10u) << "a sequence not above the last changes nothing";
}

}  // namespace
}  // namespace quandrel
