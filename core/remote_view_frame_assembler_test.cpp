#include "core/remote_view_frame_assembler.h"

#include <gtest/gtest.h>

#include "core/remote_view_error.h"
#include "runtime/error.h"
#include "core/core_test_support.h"

namespace quandrel {
namespace {

const Uuid kOtherSession = *Uuid::fromString("11111111-2222-4333-8444-555555555555");

RemoteViewFrame header(std::uint64_t sequence, std::int64_t byteCount, Uuid session = kSession) {
  return RemoteViewFrame::make(Uuid::random(), session, sequence, 64, 48, byteCount, RemoteViewCodec::jpeg, true);
}

TEST(RemoteViewFrameAssembler, AssemblesChunksInOrderAndCommitsTheFrame) {
  RemoteViewFrameAssembler assembler;
  const RemoteViewFrame frame = header(1, 5);  // a new assembler accepts sequence 1
  assembler.begin(frame, kSession);
  assembler.append(Bytes{1, 2}, 0);
  assembler.append(Bytes{}, 2);
  assembler.append(Bytes{3, 4, 5}, 2);
  const auto completed = assembler.commit(frame.id, kSession);
  EXPECT_EQ(completed.frame, frame);
  EXPECT_EQ(completed.bytes, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(assembler.frame(), std::nullopt);
  EXPECT_EQ(assembler.lastSequence(), 1u);

  // The buffer starts empty for the next frame.
  const RemoteViewFrame next = header(2, 1);
  assembler.begin(next, kSession);
  assembler.append(Bytes{9}, 0);
  EXPECT_EQ(assembler.commit(next.id, kSession).bytes, (Bytes{9}));
}

TEST(RemoteViewFrameAssembler, BeginNeedsTheSessionAndAHigherSequenceAfterCommitOrCancel) {
  RemoteViewFrameAssembler assembler;
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.begin(header(1, 1, kOtherSession), kSession); }), RemoteViewError::invalidSequence);

  const RemoteViewFrame five = header(5, 1);
  assembler.begin(five, kSession);
  assembler.append(Bytes{7}, 0);
  assembler.commit(five.id, kSession);
  for (std::uint64_t sequence : {4u, 5u})
    EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.begin(header(sequence, 1), kSession); }), RemoteViewError::invalidSequence);

  // Cancel drops the open frame but not the last committed sequence.
  assembler.begin(header(6, 3), kSession);
  assembler.append(Bytes{1}, 0);
  assembler.cancel();
  EXPECT_EQ(assembler.frame(), std::nullopt);
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.begin(header(5, 1), kSession); }), RemoteViewError::invalidSequence);

  // Beginning while open replaces the open frame and its bytes.
  assembler.begin(header(6, 2), kSession);
  assembler.append(Bytes{1}, 0);
  const RemoteViewFrame seven = header(7, 2);
  assembler.begin(seven, kSession);
  assembler.append(Bytes{3, 4}, 0);
  EXPECT_EQ(assembler.commit(seven.id, kSession).bytes, (Bytes{3, 4}));
  EXPECT_EQ(assembler.lastSequence(), 7u);
}

TEST(RemoteViewFrameAssembler, RefusedChunksAndCommitsLeaveTheFrameAsItWas) {
  RemoteViewFrameAssembler assembler;
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.append(Bytes{1}, 0); }), RemoteViewError::invalidSequence);
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.commit(Uuid::random(), kSession); }), RemoteViewError::invalidSequence);

  const RemoteViewFrame frame = header(1, 4);
  assembler.begin(frame, kSession);
  assembler.append(Bytes{1, 2}, 0);
  for (std::int64_t offset : {0, 1, 3, -2})
    EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.append(Bytes{3}, offset); }), RemoteViewError::invalidSequence) << offset;
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.append(Bytes{3, 4, 5}, 2); }), RemoteViewError::invalidSequence);
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.commit(frame.id, kSession); }), RemoteViewError::invalidSequence);

  assembler.append(Bytes{3, 4}, 2);
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.commit(Uuid::random(), kSession); }), RemoteViewError::invalidSequence);
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.commit(frame.id, kOtherSession); }), RemoteViewError::invalidSequence);
  EXPECT_EQ(assembler.frame(), frame);
  EXPECT_EQ(assembler.commit(frame.id, kSession).bytes, (Bytes{1, 2, 3, 4}));
}

TEST(RemoteViewFrameAssembler, BeginRefusesAPeerHeaderOutsideTheFrameLimits) {
  // A header decoded from a peer's JSON is not checked; the assembler must not
  // size a buffer from it or pass it on.
  const RemoteViewFrame good = header(2, 10);
  struct Case {
    const char* what;
    std::int64_t width, height, byteCount;
    std::optional<RemoteFrameContentRect> rect;
  };
  const Case cases[] = {
      {"zero bytes", 64, 48, 0, std::nullopt},
      {"negative bytes", 64, 48, -1, std::nullopt},
      {"too many bytes", 64, 48, RemoteViewFrame::maximumBytes + 1, std::nullopt},
      {"huge width", 1 << 30, 48, 10, std::nullopt},
      {"zero height", 64, 0, 10, std::nullopt},
      {"sub-pixel content", 64, 48, 10, RemoteFrameContentRect{0, 0, 0.001, 1}},
  };
  for (const auto& c : cases) {
    RemoteViewFrameAssembler assembler;
    const RemoteViewFrame open = header(1, 2);
    assembler.begin(open, kSession);
    assembler.append(Bytes{1}, 0);

    RemoteViewFrame bad = good;
    bad.width = c.width;
    bad.height = c.height;
    bad.byteCount = c.byteCount;
    bad.contentRect = c.rect;
    EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.begin(bad, kSession); }), RemoteViewError::invalidFrame) << c.what;
    // The open frame and its bytes are untouched.
    EXPECT_EQ(assembler.frame(), open) << c.what;
    assembler.append(Bytes{2}, 1);
    EXPECT_EQ(assembler.commit(open.id, kSession).bytes, (Bytes{1, 2})) << c.what;
  }

  // A header with sequence 0 can never be above the last committed sequence.
  RemoteViewFrameAssembler assembler;
  RemoteViewFrame zero = good;
  zero.sequence = 0;
  EXPECT_EQ(errorOf<RemoteViewError>([&] { assembler.begin(zero, kSession); }), RemoteViewError::invalidSequence);
}

}  // namespace
}  // namespace quandrel
