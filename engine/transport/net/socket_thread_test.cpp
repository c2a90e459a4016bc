// The stream connection's reader and writer threads on real sockets: order,
// back-pressure, the end, failures, and stopping with bytes still held.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/transport/net/socket_reader.h"
#include "engine/transport/net/socket_writer.h"

namespace quandrel::net {
namespace {

using namespace std::chrono_literals;

Bytes numbered(std::size_t size, std::uint8_t seed) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 11));
  return data;
}

// A connected pair of stream sockets, closed when it goes.
struct SocketPair {
  int a = -1;
  int b = -1;
  SocketPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
      a = ends[0];
      b = ends[1];
    }
    // Small buffers, so that a few hundred KiB already fill them.
    const int size = 16 * 1024;
    for (int end : {a, b}) {
      ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
  }
  ~SocketPair() {
    closeA();
    if (b >= 0) ::close(b);
  }
  void closeA() {
    if (a >= 0) ::close(a);
    a = -1;
  }
};

// Reads `size` bytes from `socket` (blocking), fewer if it ends first.
Bytes readAll(int socket, std::size_t size) {
  Bytes got(size);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t count = ::recv(socket, got.data() + filled, size - filled, 0);
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  got.resize(filled);
  return got;
}

bool writeAll(int socket, const Bytes& data) {
  std::size_t offset = 0;
  while (offset < data.size()) {
    const ssize_t count = ::send(socket, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
    if (count <= 0) return false;
    offset += static_cast<std::size_t>(count);
  }
  return true;
}

// What a writer reported, readable from the test thread.
struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t written = 0;
  bool decreased = false;
  int errors = 0;
  int afterError = 0;

  SocketWriter::Report callback() {
    return [this](std::uint64_t count, std::optional<std::error_code> error) {
      {
        std::lock_guard lock(mutex);
        if (errors > 0) ++afterError;
        if (count < written) decreased = true;
        written = count;
        if (error) ++errors;
      }
      changed.notify_all();
    };
  }
  template <typename Predicate>
  bool waitFor(Predicate done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, done);
  }
};

TEST(SocketWriterTest, BuffersArriveWholeAndInOrderWhileTheSocketIsFull) {
  SocketPair pair;
  ASSERT_GE(pair.a, 0);
  Reports reports;
  Bytes expected;
  {
    SocketWriter writer(pair.a, reports.callback(), "test-writer");
    for (std::uint8_t i = 0; i < 12; ++i) {
      Bytes buffer = writer.spare();
      const Bytes part = numbered(40'000 + i * 1000, i);
      buffer.insert(buffer.end(), part.begin(), part.end());
      expected.insert(expected.end(), part.begin(), part.end());
      writer.write(std::move(buffer));
    }
    writer.write({});  // an empty buffer is no write
    // The reader starts late: the writer waits for room meanwhile.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readAll(pair.b, expected.size()), expected);
    EXPECT_TRUE(reports.waitFor([&] { return reports.written == expected.size(); }));
    EXPECT_TRUE(writer.stop().empty());
  }
  EXPECT_FALSE(reports.decreased);
  EXPECT_EQ(reports.errors, 0);
}

TEST(SocketWriterTest, StopGivesBackEveryByteNotWrittenInOrder) {
  SocketPair pair;
  ASSERT_GE(pair.a, 0);
  Reports reports;
  const Bytes first = numbered(300'000, 1);
  const Bytes second = numbered(200'000, 2);
  SocketWriter writer(pair.a, reports.callback(), "test-writer");
  writer.write(first);
  writer.write(second);
  // Nobody reads: the writer fills the socket and waits for room.
  ASSERT_TRUE(reports.waitFor([&] { return reports.written > 0; }));
  std::this_thread::sleep_for(50ms);
  const Bytes rest = writer.stop();
  EXPECT_TRUE(writer.stop().empty()) << "a second stop gives nothing";
  std::uint64_t written = 0;
  {
    std::lock_guard lock(reports.mutex);
    written = reports.written;
  }
  ASSERT_EQ(written + rest.size(), first.size() + second.size());
  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(readAll(pair.b, written), Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(written)));
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + static_cast<std::ptrdiff_t>(written)));
}

// Many small buffers queue up while the socket is full, so that one write
// takes several of them and may end inside any of them.
TEST(SocketWriterTest, ManyQueuedBuffersKeepTheirOrderAcrossWritesAndStop) {
  for (const bool stopEarly : {false, true}) {
    SCOPED_TRACE(stopEarly);
    SocketPair pair;
    ASSERT_GE(pair.a, 0);
    Reports reports;
    Bytes all;
    SocketWriter writer(pair.a, reports.callback(), "test-writer");
    for (std::size_t i = 0; i < 400; ++i) {
      const Bytes part = numbered(1 + (i * 7919) % 5000, static_cast<std::uint8_t>(i));
      all.insert(all.end(), part.begin(), part.end());
      writer.write(part);
    }
    ASSERT_TRUE(reports.waitFor([&] { return reports.written > 0; }));
    std::this_thread::sleep_for(50ms);
    if (!stopEarly) {
      EXPECT_EQ(readAll(pair.b, all.size()), all);
      EXPECT_TRUE(reports.waitFor([&] { return reports.written == all.size(); }));
      EXPECT_TRUE(writer.stop().empty());
    } else {
      // Nobody reads: what did not fit comes back, in order, from where the
      // socket stopped taking bytes.
      const Bytes rest = writer.stop();
      std::uint64_t written = 0;
      {
        std::lock_guard lock(reports.mutex);
        written = reports.written;
      }
      ASSERT_EQ(written + rest.size(), all.size());
      EXPECT_FALSE(rest.empty());
      EXPECT_EQ(readAll(pair.b, written), Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(written)));
      EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + static_cast<std::ptrdiff_t>(written)));
    }
    EXPECT_FALSE(reports.decreased);
    EXPECT_EQ(reports.errors, 0);
  }
}

TEST(SocketWriterTest, AClosedPeerIsReportedOnceAndNothingMoreIsWritten) {
  SocketPair pair;
  ASSERT_GE(pair.a, 0);
  Reports reports;
  SocketWriter writer(pair.a, reports.callback(), "test-writer");
  ::close(pair.b);
  pair.b = -1;
  writer.write(numbered(100'000, 3));
  ASSERT_TRUE(reports.waitFor([&] { return reports.errors > 0; }));
  writer.write(numbered(1000, 4));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(writer.stop().empty()) << "what failed to go out is given back";
  EXPECT_EQ(reports.errors, 1);
  EXPECT_EQ(reports.afterError, 0);
}

// What a reader made ready, taken on the test thread.
struct Taker {
  std::mutex mutex;
  std::condition_variable changed;
  int readyCalls = 0;

  std::function<void()> callback() {
    return [this] {
      {
        std::lock_guard lock(mutex);
        ++readyCalls;
      }
      changed.notify_all();
    };
  }
  // Takes from `reader` until `done` holds for what was taken (or 10 s).
  SocketReader::Taken takeUntil(SocketReader& reader, Bytes& into,
                                const std::function<bool(const SocketReader::Taken&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      SocketReader::Taken taken = reader.take();
      if (taken.chunk) {
        const auto& chunk = *taken.chunk;
        into.insert(into.end(), chunk.buffer.begin() + static_cast<std::ptrdiff_t>(chunk.begin),
                    chunk.buffer.begin() + static_cast<std::ptrdiff_t>(chunk.end));
      }
      if (done(taken) || std::chrono::steady_clock::now() > deadline) return taken;
      if (taken.chunk) {
        reader.giveBack(std::move(taken.chunk->buffer));
        continue;
      }
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 10ms);
    }
  }
};

TEST(SocketReaderTest, ChunksComeInOrderAfterTheirHeadroomThenTheEnd) {
  SocketPair pair;
  ASSERT_GE(pair.a, 0);
  Taker taker;
  SocketReader reader(pair.b, 100, 4096, 3, taker.callback(), "test-reader");
  const Bytes sent = numbered(200'000, 5);
  std::thread writer([&] {
    writeAll(pair.a, sent);
    pair.closeA();
  });
  Bytes got;
  bool headroomKept = true;
  const SocketReader::Taken last = taker.takeUntil(reader, got, [&](const SocketReader::Taken& taken) {
    if (taken.chunk) {
      headroomKept = headroomKept && taken.chunk->begin == 100 && taken.chunk->buffer.size() == 4196 &&
                     taken.chunk->end <= 4196 && taken.chunk->end > 100;
    }
    return taken.ended || taken.error.has_value();
  });
  writer.join();
  EXPECT_TRUE(last.ended);
  EXPECT_FALSE(last.error);
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(headroomKept);
  std::lock_guard lock(taker.mutex);
  EXPECT_GT(taker.readyCalls, 0);
}

// Whether the bytes `socket` holds unread come to `count` within 10 s.
bool unreadBecomes(int socket, int count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int available = -1;
  while (::ioctl(socket, FIONREAD, &available) == 0 && available != count &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  return available == count;
}

TEST(SocketReaderTest, ReadyComesOnlyAfterATakeThatFoundNothing) {
  SocketPair pair;
  ASSERT_GE(pair.a, 0);
  Taker taker;
  SocketReader reader(pair.b, 0, 1000, 4, taker.callback(), "test-reader");
  const auto readyCalls = [&] {
    std::lock_guard lock(taker.mutex);
    return taker.readyCalls;
  };
  const auto waitForReady = [&](int calls) {
    std::unique_lock lock(taker.mutex);
    return taker.changed.wait_for(lock, 10s, [&] { return taker.readyCalls >= calls; });
  };
  // The first chunk is told; one more read while nobody asked is not.
  ASSERT_TRUE(writeAll(pair.a, numbered(1000, 1)));
  ASSERT_TRUE(waitForReady(1));
  ASSERT_TRUE(writeAll(pair.a, numbered(1000, 2)));
  ASSERT_TRUE(unreadBecomes(pair.b, 0));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(readyCalls(), 1);
  // Both are there to take; a take that finds nothing asks to be told.
  EXPECT_TRUE(reader.take().chunk);
  EXPECT_TRUE(reader.take().chunk);
  EXPECT_FALSE(reader.take().chunk);
  ASSERT_TRUE(writeAll(pair.a, numbered(1000, 3)));
  EXPECT_TRUE(waitForReady(2));
  const SocketReader::Taken last = reader.take();
  ASSERT_TRUE(last.chunk);
  EXPECT_EQ(Bytes(last.chunk->buffer.begin(), last.chunk->buffer.begin() + 1000), numbered(1000, 3));
}

TEST(SocketReaderTest, ReadingStopsWhileHeldChunksAreNotTaken) {
  SocketPair pair;
  ASSERT_GE(pair.a, 0);
  Taker taker;
  SocketReader reader(pair.b, 0, 1000, 2, taker.callback(), "test-reader");
  const Bytes sent = numbered(10'000, 6);
  ASSERT_TRUE(writeAll(pair.a, sent));
  // The reader holds two chunks and leaves the rest in the socket.
  ASSERT_TRUE(unreadBecomes(pair.b, 8000));
  std::this_thread::sleep_for(50ms);
  int available = 0;
  ASSERT_EQ(::ioctl(pair.b, FIONREAD, &available), 0);
  EXPECT_EQ(available, 8000);
  // Taking makes room, and the rest comes.
  Bytes got;
  taker.takeUntil(reader, got, [&](const SocketReader::Taken&) { return got.size() >= sent.size(); });
  EXPECT_EQ(got, sent);
}

TEST(SocketReaderTest, StopEndsAReaderWaitingForBytesAndAResetIsAFailure) {
  SocketPair pair;
  ASSERT_GE(pair.a, 0);
  Taker taker;
  {
    SocketReader reader(pair.b, 0, 1000, 2, taker.callback(), "test-reader");
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    reader.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(reader.take().chunk);
  }

  // A TCP peer that resets the connection.
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int server = ::accept(listening, nullptr, nullptr);
  ASSERT_GE(server, 0);
  ::close(listening);
  SocketReader reader(server, 0, 1000, 2, taker.callback(), "test-reader");
  ASSERT_TRUE(writeAll(client, numbered(500, 7)));
  const linger abort{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(client);
  Bytes got;
  const SocketReader::Taken last = taker.takeUntil(
      reader, got, [](const SocketReader::Taken& taken) { return taken.ended || taken.error.has_value(); });
  reader.stop();
  ::close(server);
  ASSERT_TRUE(last.error.has_value());
  EXPECT_EQ(*last.error, std::error_code(ECONNRESET, std::system_category()));
  EXPECT_FALSE(last.ended);
}

}  // namespace
}  // namespace quandrel::net
