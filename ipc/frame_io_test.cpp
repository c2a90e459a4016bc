#include "ipc/frame_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/async_frame_read.h"
#include "ipc/local_frame.h"
#include "runtime/file_descriptor.h"

namespace quandrel::ipc {
namespace {

constexpr std::size_t kLimit = 1024;

// The two ends of a connected stream: a pipe or a Unix socket pair.
struct StreamEnds {
  FileDescriptor reader;
  FileDescriptor writer;
};

StreamEnds makeStream(bool socket) {
  int ends[2] = {-1, -1};
  if (socket) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  } else {
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  }
  return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

class FrameIoTest : public ::testing::TestWithParam<bool> {};

TEST_P(FrameIoTest, FramesCrossInOrderAndTheirBoundariesHold) {
  auto ends = makeStream(GetParam());
  const std::vector<Bytes> payloads = {{}, bytesOf("one"), Bytes(kLimit, 0xAB)};
  for (const auto& payload : payloads) ASSERT_TRUE(writeFrame(ends.writer.get(), payload, kLimit));
  EXPECT_FALSE(writeFrame(ends.writer.get(), Bytes(kLimit + 1, 0), kLimit));
  for (const auto& payload : payloads) EXPECT_EQ(readFrame(ends.reader.get(), kLimit), payload);
  ends.writer.reset();
  EXPECT_FALSE(readFrame(ends.reader.get(), kLimit));  // end of file
}

TEST_P(FrameIoTest, OversizedAndCutShortFramesGiveNothing) {
  auto ends = makeStream(GetParam());
  ASSERT_TRUE(writeAll(ends.writer.get(), Bytes{0, 0, 4, 1}));
  EXPECT_FALSE(readFrame(ends.reader.get(), kLimit));

  auto cut = makeStream(GetParam());
  ASSERT_TRUE(writeAll(cut.writer.get(), Bytes{0, 0, 0, 5, 'a', 'b'}));
  cut.writer.reset();
  EXPECT_FALSE(readFrame(cut.reader.get(), kLimit));
}

TEST_P(FrameIoTest, WritingToAClosedReaderFailsWithoutASignal) {
  // A pipe raises SIGPIPE unless ignored, as the pipe's users must; a
  // socket must not raise it at all.
  const bool socket = GetParam();
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  if (!socket) ::sigaction(SIGPIPE, &ignore, &previous);
  auto ends = makeStream(socket);
  ends.reader.reset();
  EXPECT_FALSE(writeFrame(ends.writer.get(), bytesOf("lost"), kLimit));
  if (!socket) ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST_P(FrameIoTest, AsyncReadsTellHeaderFromPayloadFailures) {
  auto ends = makeStream(GetParam());
  asio::io_context context;
  asio::posix::stream_descriptor stream(context, ends.reader.release());
  std::vector<FrameReadResult> results;
  const auto next = [&] {
    asyncReadFrame(stream, kLimit, [&](FrameReadResult result) { results.push_back(std::move(result)); });
    context.restart();
    context.run();
  };

  // One frame written in pieces from another thread.
  std::thread writer([fd = ends.writer.get()] {
    const Bytes frame = *LocalFrame::encode(bytesOf("split"), kLimit);
    for (std::uint8_t byte : frame) {
      writeAll(fd, ByteSpan(&byte, 1));
      std::this_thread::yield();
    }
  });
  next();
  writer.join();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], bytesOf("split"));

  ASSERT_TRUE(writeAll(ends.writer.get(), Bytes{0, 0, 0, 9, 'a'}));
  ends.writer.reset();
  next();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], FrameReadResult(std::unexpected(FrameReadFailure::payload)));
  next();
  EXPECT_EQ(results.at(2), FrameReadResult(std::unexpected(FrameReadFailure::header)));
}

TEST(AsyncFrameReadTest, RefusesAHeaderAnnouncingTooMuch) {
  auto ends = makeStream(true);
  asio::io_context context;
  asio::posix::stream_descriptor stream(context, ends.reader.release());
  ASSERT_TRUE(writeAll(ends.writer.get(), Bytes{0, 0, 4, 1}));
  std::optional<FrameReadResult> result;
  asyncReadFrame(stream, kLimit, [&](FrameReadResult read) { result = std::move(read); });
  context.run();
  EXPECT_EQ(result, FrameReadResult(std::unexpected(FrameReadFailure::header)));
}

INSTANTIATE_TEST_SUITE_P(PipeAndSocket, FrameIoTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "socket" : "pipe"); });

}  // namespace
}  // namespace quandrel::ipc
