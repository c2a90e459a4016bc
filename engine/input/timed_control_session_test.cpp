#include "engine/input/timed_control_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/wire/records/native_input_codec.h"
#include "runtime/scheduler.h"

namespace quandrel {
namespace {

InputPacket keyDown() {
  InputPacket packet(NativeInputCodec::kKeyDown);
  packet.key = 4;
  return packet;
}

// A session on a manual clock whose timers run as it advances, and what it
// sent and reported.
class TimedControlSessionTest : public ::testing::Test {
public:
  std::vector<std::string> kinds() const {
    std::vector<std::string> list;
    for (const auto& message : sent_) list.push_back(message.kind);
    return list;
  }
  // Advances in heartbeat steps, acknowledging before each when `acknowledge`.
  void run(double seconds, bool acknowledge) {
    for (double done = 0; done + 1e-9 < seconds; done += TimedControlSession::kHeartbeatInterval) {
      if (acknowledge) session_.acknowledged(peer_, lease_);
      clock_.advance(TimedControlSession::kHeartbeatInterval);
    }
  }

  ManualScheduler clock_{100};
  Uuid peer_ = Uuid::random();
  Uuid lease_ = Uuid::random();
  std::vector<WireMessage> sent_;
  std::vector<std::uint64_t> ended_;
  int beforeHeartbeats_ = 0;
  double endedAt_ = 0;
  bool endSentAfterEnding_ = false;
  TimedControlSession session_{{
      .send =
          [this](const Uuid& to, WireMessage message) {
            EXPECT_EQ(to, peer_);
            sent_.push_back(std::move(message));
          },
      .now = [this] { return clock_.now(); },
      .after = [this](double seconds, std::function<void()> fn) { return clock_.after(seconds, std::move(fn)); },
      .beforeHeartbeat = [this] { ++beforeHeartbeats_; },
      .ending =
          [this](std::uint64_t number) {
            ended_.push_back(number);
            endedAt_ = clock_.now();
            endSentAfterEnding_ = sent_.empty() || sent_.back().kind != "controlEnd";
          },
  }};
};

TEST_F(TimedControlSessionTest, HeartbeatsAndInputShareOneNumberingThatEachSessionStartsAfresh) {
  EXPECT_EQ(session_.begin(peer_, lease_, std::nullopt), 1u);
  EXPECT_EQ(session_.number(), 1u);
  EXPECT_EQ(session_.begin(Uuid::random(), Uuid::random(), std::nullopt), 0u) << "one session at a time";
  session_.sendInput(keyDown());
  run(0.4, true);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"controlHeartbeat", "controlInput", "controlHeartbeat", "controlHeartbeat"}));
  for (std::size_t i = 0; i < sent_.size(); ++i) {
    EXPECT_EQ(sent_[i].sequence, i + 1);
    EXPECT_EQ(sent_[i].lease, lease_);
  }
  EXPECT_EQ(beforeHeartbeats_, 3);

  session_.finish();
  session_.finish();  // again: nothing
  EXPECT_EQ(kinds().back(), "controlEnd");
  EXPECT_FALSE(sent_.back().sequence);
  EXPECT_EQ(sent_.back().lease, lease_);
  EXPECT_EQ(ended_, std::vector<std::uint64_t>{1});
  EXPECT_EQ(session_.number(), 0u);
  EXPECT_EQ(clock_.pendingCount(), 0u);

  sent_.clear();
  EXPECT_EQ(session_.begin(peer_, lease_, std::nullopt), 2u);
  EXPECT_EQ(sent_.at(0).sequence, 1u);
}

TEST_F(TimedControlSessionTest, EachEndingReportsOnceThenSendsOneControlEnd) {
  InputPacket invalid(NativeInputCodec::kMouseMoved);
  invalid.x = 1e9;
  struct Case {
    const char* name;
    std::optional<double> duration;
    std::function<void(TimedControlSessionTest&)> act;
    double endsAfter;  // seconds
  };
  const std::vector<Case> cases = {
      {"no acknowledgement for 0.6 s", std::nullopt, [](auto& t) { t.run(1.0, false); }, 0.6},
      {"acknowledgements of another lease only",
       std::nullopt,
       [](auto& t) {
         for (int i = 0; i < 5; ++i) {
           t.session_.acknowledged(t.peer_, Uuid::random());
           t.clock_.advance(TimedControlSession::kHeartbeatInterval);
         }
       },
       0.6},
      {"the deadline, acknowledged throughout", 1.0, [](auto& t) { t.run(2.0, true); }, 1.0},
      {"an input that fails validation", std::nullopt, [&](auto& t) { t.session_.sendInput(invalid); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    ended_.clear();
    const double start = clock_.now();
    const auto number = session_.begin(peer_, lease_, c.duration);
    c.act(*this);
    ASSERT_FALSE(session_.isRunning());
    EXPECT_EQ(ended_, std::vector<std::uint64_t>{number});
    EXPECT_NEAR(endedAt_ - start, c.endsAfter, 1e-6);
    EXPECT_TRUE(endSentAfterEnding_);
    const auto sent = kinds();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "controlEnd"), 1);
    EXPECT_EQ(sent.back(), "controlEnd");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "controlInput"), 0) << "nothing invalid is sent";
  }
}

TEST_F(TimedControlSessionTest, ADurationThatIsNotFiniteOrIsNegativeMeansNone) {
  for (const double duration : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -1.0}) {
    SCOPED_TRACE(duration);
    session_.begin(peer_, lease_, duration);
    run(5.0, true);
    EXPECT_TRUE(session_.isRunning());
    session_.finish();
  }
}

TEST_F(TimedControlSessionTest, CancellingEndsSilently) {
  session_.begin(peer_, lease_, std::nullopt);
  sent_.clear();
  session_.cancel();
  EXPECT_FALSE(session_.isRunning());
  EXPECT_EQ(session_.number(), 0u);
  EXPECT_EQ(clock_.pendingCount(), 0u);
  run(1.0, false);
  session_.finish();
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(ended_.empty());
}

}  // namespace
}  // namespace quandrel
