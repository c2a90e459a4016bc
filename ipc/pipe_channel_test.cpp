#include "ipc/pipe_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <string>
#include <thread>
#include <vector>

#include "ipc/frame_io.h"
#include "runtime/main_queue.h"

namespace quandrel::ipc {
namespace {

struct PipeEnds {
  FileDescriptor read;
  FileDescriptor write;
};

PipeEnds makePipe() {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// Records are text; a record starting with "bad" does not decode.
PipeChannel::Decode textDecode() {
  return [](ByteSpan record) -> std::optional<std::any> {
    std::string text(record.begin(), record.end());
    if (text.starts_with("bad")) return std::nullopt;
    return std::any(text);
  };
}

Bytes header(std::uint32_t record, std::uint32_t payload) {
  return {static_cast<std::uint8_t>(record >> 24),  static_cast<std::uint8_t>(record >> 16),
          static_cast<std::uint8_t>(record >> 8),   static_cast<std::uint8_t>(record),
          static_cast<std::uint8_t>(payload >> 24), static_cast<std::uint8_t>(payload >> 16),
          static_cast<std::uint8_t>(payload >> 8),  static_cast<std::uint8_t>(payload)};
}

// One channel under test: it reads what the test writes into `toChannel` and
// writes into `fromChannel`, which the test reads.
struct PipeChannelTest : ::testing::Test {
  DrainableMainQueue main;
  FileDescriptor toChannel;
  FileDescriptor fromChannel;
  int channelReader = -1;
  std::shared_ptr<PipeChannel> channel;
  std::vector<std::pair<std::string, Bytes>> received;
  int closedCount = 0;

  void SetUp() override {
    channel.reset();
    main.drain();
    received.clear();
    closedCount = 0;
    auto in = makePipe();
    auto out = makePipe();
    toChannel = std::move(in.write);
    fromChannel = std::move(out.read);
    channelReader = in.read.get();
    channel = PipeChannel::make(std::move(in.read), std::move(out.write), main, textDecode());
    channel->receive = [this](std::any record, Bytes payload) {
      received.emplace_back(std::any_cast<std::string>(record), std::move(payload));
    };
    channel->onClosed = [this] { ++closedCount; };
  }

  // Drains the main queue until `done` or about five seconds pass.
  template <typename Done>
  void drainUntil(Done done) {
    for (int i = 0; i < 500 && !done(); ++i) main.waitAndDrain(0.01);
  }

  void writeRaw(const Bytes& bytes) { ASSERT_TRUE(writeAll(toChannel.get(), bytes)); }
};

TEST_F(PipeChannelTest, FramesTravelBothWaysInOrderWithTheirPayloads) {
  channel->start();
  Bytes first = header(5, 3);
  for (char c : std::string("hello")) first.push_back(static_cast<std::uint8_t>(c));
  first.insert(first.end(), {1, 2, 3});
  Bytes second = header(2, 0);
  second.insert(second.end(), {'o', 'k'});
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  writeRaw(both);
  drainUntil([&] { return received.size() == 2; });
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], (std::pair<std::string, Bytes>{"hello", Bytes{1, 2, 3}}));
  EXPECT_EQ(received[1], (std::pair<std::string, Bytes>{"ok", Bytes{}}));

  // A 40-byte record without payload leaves as 00 00 00 28 00 00 00 00 and the record.
  std::string record(40, 'r');
  channel->send(bytesOf(record), {});
  Bytes written(8 + 40);
  ASSERT_TRUE(readExactly(fromChannel.get(), written));
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 8), (Bytes{0, 0, 0, 0x28, 0, 0, 0, 0}));
  EXPECT_EQ(closedCount, 0);
}

TEST_F(PipeChannelTest, AHeaderArrivingInPiecesIsReassembled) {
  channel->start();
  Bytes frame = header(2, 1);
  frame.insert(frame.end(), {'h', 'i', 9});
  for (std::uint8_t byte : frame) {
    writeRaw(Bytes{byte});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  drainUntil([&] { return !received.empty(); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].second, Bytes{9});
}

struct HeaderCase {
  std::uint32_t record;
  std::uint32_t payload;
  bool accepted;
};

TEST_F(PipeChannelTest, HeaderLimitsDecideBetweenDeliveryAndClosing) {
  const HeaderCase cases[] = {
      {65535, 0, true}, {65536, 0, false}, {0, 0, false}, {1, 8000000, true}, {1, 8000001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "record " << c.record << " payload " << c.payload);
    TearDown();
    SetUp();
    channel->start();
    // The frame goes in from another thread: large ones do not fit the pipe.
    // An empty record needs nothing after its header to be complete, and
    // is refused on its own.
    std::thread writer([&, fd = toChannel.get()] {
      Bytes frame = header(c.record, c.payload);
      frame.resize(frame.size() + (c.accepted ? c.record + c.payload : c.record == 0 ? 0 : 16), 'x');
      writeAll(fd, frame);
    });
    drainUntil([&] { return !received.empty() || closedCount > 0; });
    toChannel.reset();
    writer.join();
    EXPECT_EQ(received.size(), c.accepted ? 1u : 0u);
    if (c.accepted) {
      EXPECT_EQ(received[0].second.size(), c.payload);
    } else {
      EXPECT_EQ(closedCount, 1);
    }
  }
}

TEST_F(PipeChannelTest, ShortInputOrAnUndecodableRecordClosesWithoutDelivery) {
  Bytes inRecord = header(10, 0);
  inRecord.insert(inRecord.end(), {'a', 'b'});
  Bytes inPayload = header(1, 10);
  inPayload.insert(inPayload.end(), {'a', 1, 2});
  Bytes undecodable = header(3, 0);
  undecodable.insert(undecodable.end(), {'b', 'a', 'd'});
  const std::vector<Bytes> inputs{Bytes{0, 0, 0, 1, 0}, inRecord, inPayload, undecodable};
  for (const auto& input : inputs) {
    TearDown();
    SetUp();
    channel->start();
    writeRaw(input);
    if (input != undecodable) toChannel.reset();
    drainUntil([&] { return closedCount > 0; });
    EXPECT_EQ(closedCount, 1);
    EXPECT_TRUE(received.empty());
  }
}

TEST_F(PipeChannelTest, OversizeSendsAreDroppedAndTheChannelStaysOpen) {
  channel->send(Bytes(65536, 'x'), {});
  channel->send(bytesOf("x"), Bytes(8000001));
  channel->send(bytesOf("ok"), {});
  Bytes written(8 + 2);
  ASSERT_TRUE(readExactly(fromChannel.get(), written));
  EXPECT_EQ(written, (Bytes{0, 0, 0, 2, 0, 0, 0, 0, 'o', 'k'}));
  EXPECT_FALSE(channel->closed());
}

TEST_F(PipeChannelTest, A129thUnwrittenFrameClosesTheChannel) {
  // Nobody reads `fromChannel`: the first frame fills the pipe and the rest wait.
  for (int i = 0; i < 128; ++i) channel->send(bytesOf("f"), Bytes(70000));
  EXPECT_FALSE(channel->closed());
  channel->send(bytesOf("f"), Bytes(70000));
  EXPECT_TRUE(channel->closed());
  drainUntil([&] { return closedCount > 0; });
  EXPECT_EQ(closedCount, 1);
}

TEST_F(PipeChannelTest, ClosingWakesABlockedReaderAndReleasesItsDescriptorsWhenTheLoopsEnd) {
  channel->start();  // blocked: nothing is written
  Bytes frame = header(1, 0);
  frame.push_back('q');
  writeRaw(frame);
  main.waitAndDrain(1);  // may have delivered or not
  received.clear();
  writeRaw(frame);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the delivery is queued
  channel->close();
  channel->close();
  channel->send(bytesOf("after"), {});
  drainUntil([&] { return closedCount > 0; });
  EXPECT_EQ(closedCount, 1);
  EXPECT_TRUE(received.empty());
  // Both loops end (the reader was woken from its wait) and only then the
  // descriptors go.
  for (int i = 0; i < 500 && ::fcntl(channelReader, F_GETFD) != -1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(::fcntl(channelReader, F_GETFD), -1);
  // Nothing was written after the close.
  ::fcntl(fromChannel.get(), F_SETFL, O_NONBLOCK);
  std::uint8_t byte;
  EXPECT_LE(::read(fromChannel.get(), &byte, 1), 0);
}

TEST_F(PipeChannelTest, AReaderWaitingForBudgetRoomEndsWhenTheChannelCloses) {
  channel->start();
  // 200 frames, never drained: the reader stops at 128 and waits for room.
  std::thread writer([fd = toChannel.get()] {
    Bytes frame = header(1, 0);
    frame.push_back('w');
    for (int i = 0; i < 200; ++i) writeAll(fd, frame);
  });
  for (int i = 0; i < 200 && main.pendingCount() < 128; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(main.pendingCount(), 128u);
  channel.reset();  // joins the read loop: it must have woken
  toChannel.reset();
  writer.join();
  main.drain();
  EXPECT_TRUE(received.empty());
}

TEST_F(PipeChannelTest, AWriteToAGoneReaderClosesWithoutASignal) {
  fromChannel.reset();
  channel->send(bytesOf("x"), {});
  drainUntil([&] { return closedCount > 0; });
  EXPECT_EQ(closedCount, 1);
}

}  // namespace
}  // namespace quandrel::ipc
