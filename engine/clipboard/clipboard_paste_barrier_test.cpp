#include "engine/clipboard/clipboard_paste_barrier.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace quandrel {
namespace {

using Barrier = ClipboardPasteBarrier;

InputPacket key(std::uint16_t code, std::uint64_t flags, std::uint32_t type = Barrier::kKeyDown) {
  InputPacket packet(type);
  packet.key = code;
  packet.flags = flags;
  return packet;
}
InputPacket paste(std::uint64_t extra = 0) { return key(Barrier::kVKey, Barrier::kCommandFlag | extra); }
InputPacket move() { return InputPacket(Barrier::kMouseMoved); }
InputPacket click() { return InputPacket(1); }

class PasteBarrierTest : public ::testing::Test {
protected:
  Barrier::Route route(const Uuid& id) {
    return Barrier::Route{id, enabled_,
                          [this](Barrier::Completion completion) {
                            ++prepared_;
                            completion_ = std::move(completion);
                          },
                          [this](Barrier::Action action) { resumed_.push_back(std::move(action)); },
                          [this] { return current_; }};
  }
  void submit(const InputPacket& packet, const std::string& name, const Uuid& on) {
    barrier_->submit(packet, route(on), [this, name] { sent_.push_back(name); }, [this] { ++failed_; });
  }
  void submit(const InputPacket& packet, const std::string& name) { submit(packet, name, route_); }
  // The preparation answers, then the owner's context runs the handling.
  void answer(bool ready) {
    completion_(ready);
    while (!resumed_.empty()) {
      auto action = std::move(resumed_.front());
      resumed_.pop_front();
      action();
    }
  }

  std::shared_ptr<Barrier> barrier_ = std::make_shared<Barrier>();
  Uuid route_ = Uuid::random();
  bool enabled_ = true;
  bool current_ = true;
  int prepared_ = 0;
  int failed_ = 0;
  Barrier::Completion completion_;
  std::deque<Barrier::Action> resumed_;
  std::vector<std::string> sent_;
};

TEST_F(PasteBarrierTest, OnlyAPasteToAPasteSharingPeerIsHeld) {
  struct Case {
    const char* name;
    InputPacket packet;
    bool enabled;
    bool held;
  };
  const std::vector<Case> cases = {
      {"command-v", paste(), true, true},
      {"command-shift-v", paste(0x20000), true, true},
      {"command-control-v", paste(Barrier::kControlFlag), true, false},
      {"not paste-sharing", paste(), false, false},
      {"key up of v", key(Barrier::kVKey, Barrier::kCommandFlag, 11), true, false},
      {"v alone", key(Barrier::kVKey, 0), true, false},
  };
  for (const auto& c : cases) {
    barrier_ = std::make_shared<Barrier>();
    sent_.clear();
    enabled_ = c.enabled;
    submit(c.packet, "p");
    EXPECT_EQ(barrier_->isHolding(), c.held) << c.name;
    EXPECT_EQ(sent_.empty(), c.held) << c.name;
  }
}

TEST_F(PasteBarrierTest, HeldInputReplaysInOrderWithConsecutiveMovesCollapsed) {
  submit(paste(), "press");
  submit(move(), "m1");
  submit(move(), "m2");
  submit(move(), "m3");
  submit(click(), "click");
  submit(move(), "m4");
  submit(key(Barrier::kVKey, Barrier::kCommandFlag, 11), "v up");
  submit(key(55, 0, 12), "command up");
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(prepared_, 1);
  answer(true);
  EXPECT_EQ(sent_, (std::vector<std::string>{"press", "m3", "click", "m4", "v up", "command up"}));
  EXPECT_FALSE(barrier_->isHolding());
  EXPECT_EQ(failed_, 0);
}

TEST_F(PasteBarrierTest, EndsOfAHold) {
  // Failure: the held input is dropped and the failure action runs.
  submit(paste(), "press");
  answer(false);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(failed_, 1);

  // The route ended before the answer: dropped, no failure action.
  submit(paste(), "press");
  current_ = false;
  answer(true);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(failed_, 1);
  current_ = true;

  // Input on another route drops the hold silently and is handled afresh.
  submit(paste(), "press");
  auto stale = completion_;
  submit(click(), "elsewhere", Uuid::random());
  EXPECT_EQ(sent_, std::vector<std::string>{"elsewhere"});
  EXPECT_FALSE(barrier_->isHolding());
  completion_ = stale;
  answer(true);  // a late answer for the dropped hold does nothing
  EXPECT_EQ(sent_, std::vector<std::string>{"elsewhere"});
  EXPECT_EQ(failed_, 1);

  // The owner's cancel runs the failure action.
  submit(paste(), "press");
  barrier_->cancel();
  EXPECT_EQ(failed_, 2);
  barrier_->cancel();
  EXPECT_EQ(failed_, 2);

  // The owner's drop runs nothing, and the late answer finds nothing.
  submit(paste(), "press");
  barrier_->drop();
  EXPECT_FALSE(barrier_->isHolding());
  answer(true);
  EXPECT_EQ(failed_, 2);
  EXPECT_EQ(sent_, std::vector<std::string>{"elsewhere"});
}

TEST_F(PasteBarrierTest, At128HeldAFurtherInputEndsTheHoldButAMoveStillReplacesTheLastMove) {
  submit(paste(), "press");
  for (int i = 0; i < 126; ++i) submit(click(), "c");
  submit(move(), "last move");
  ASSERT_EQ(barrier_->heldCount(), 128u);
  submit(move(), "newer move");
  EXPECT_TRUE(barrier_->isHolding());
  EXPECT_EQ(barrier_->heldCount(), 128u);
  submit(click(), "one too many");
  EXPECT_FALSE(barrier_->isHolding());
  EXPECT_EQ(failed_, 1);
  answer(true);  // the answer for the ended hold is ignored
  EXPECT_TRUE(sent_.empty());
}

}  // namespace
}  // namespace quandrel
