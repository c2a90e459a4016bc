#include "runtime/io_section.h"

#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/exclusive_engine_queue.h"

namespace quandrel {
namespace {

using namespace std::chrono_literals;
using SocketHandlers = ExclusiveEngineQueue::SocketHandlers;

// Hands `io` one handler that calls `probe` when it completes; what it
// needs (a timer, sockets) stays in `keep` until the test ends.
using Arm =
    std::function<void(asio::io_context& io, std::function<void()> probe, std::vector<std::shared_ptr<void>>& keep)>;

void armPost(asio::io_context& io, std::function<void()> probe, std::vector<std::shared_ptr<void>>&) {
  asio::post(io, IoSection::exclusive(io, std::move(probe)));
}

void armTimer(asio::io_context& io, std::function<void()> probe, std::vector<std::shared_ptr<void>>& keep) {
  auto timer = std::make_shared<asio::steady_timer>(io, 0ms);
  keep.push_back(timer);
  timer->async_wait(IoSection::exclusive(io, [probe](const std::error_code&) { probe(); }));
}

void armSocketRead(asio::io_context& io, std::function<void()> probe, std::vector<std::shared_ptr<void>>& keep) {
  const asio::ip::udp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  auto reader = std::make_shared<asio::ip::udp::socket>(io, loopback);
  auto buffer = std::make_shared<std::array<char, 16>>();
  keep.push_back(reader);
  keep.push_back(buffer);
  reader->async_receive(asio::buffer(*buffer),
                        IoSection::exclusive(io, [probe](const std::error_code&, std::size_t) { probe(); }));
  asio::io_context elsewhere;
  asio::ip::udp::socket writer(elsewhere, loopback);
  writer.send_to(asio::buffer("x", 1), reader->local_endpoint());
}

// A socket handler that becomes ready while another thread runs work in the
// queue's section starts only after that work, when the queue's socket
// handlers run in the section; made without it, it runs beside that work.
TEST(IoSectionTest, SocketHandlersRunInTheQueuesSectionOnlyWhenMadeSo) {
  struct Case {
    std::string name;
    Arm arm;
    SocketHandlers handlers;
  };
  const std::vector<Case> cases{
      {"posted, in the section", armPost, SocketHandlers::inSection},
      {"timer, in the section", armTimer, SocketHandlers::inSection},
      {"socket read, in the section", armSocketRead, SocketHandlers::inSection},
      {"posted, outside", armPost, SocketHandlers::outsideSection},
      {"socket read, outside", armSocketRead, SocketHandlers::outsideSection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool inSection = c.handlers == SocketHandlers::inSection;
    ExclusiveEngineQueue queue(std::make_unique<SerialEngineQueue>("io-section-test"), c.handlers);
    asio::io_context& io = queue.ioQueue().ioContext();
    EXPECT_EQ(IoSection::of(io) != nullptr, inSection);
    std::atomic<bool> inside{false};
    std::atomic<int> ran{0};
    std::atomic<int> overlaps{0};
    std::vector<std::shared_ptr<void>> keep;
    ASSERT_TRUE(queue.runIfIdle([&] {
      inside = true;
      c.arm(
          io,
          [&] {
            if (inside) ++overlaps;
            ++ran;
          },
          keep);
      // Long enough for a handler outside the section to run meanwhile.
      const auto until = std::chrono::steady_clock::now() + (inSection ? 50ms : 5s);
      while (ran == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
      inside = false;
    }));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (ran == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(overlaps, inSection ? 0 : 1);
    // The handlers' objects go in the section, where no handler uses them.
    queue.runExclusively([&] { keep.clear(); });
  }
}

TEST(IoSectionTest, AContextTakesOneSection) {
  asio::io_context io;
  EXPECT_EQ(IoSection::of(io), nullptr);
  int first = 0;
  int second = 0;
  EXPECT_TRUE(IoSection::attach(io, [&](const std::function<void()>& work) {
    ++first;
    work();
  }));
  EXPECT_FALSE(IoSection::attach(io, [&](const std::function<void()>& work) {
    ++second;
    work();
  }));
  bool ran = false;
  IoSection::exclusive(io, [&](int value) { ran = value == 7; })(7);
  EXPECT_TRUE(ran);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace quandrel
