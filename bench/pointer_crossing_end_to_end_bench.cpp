// bench-harness: whole-program
// Captured motion to the peer's injected motion, end to end between two
// installed programs: each on a machine of its own (network namespace, veth
// link, Avahi daemon, Xvfb display, session bus), paired and side by side as
// the pointer-crossing tests leave them. Once a's pointer is on b, the bench
// moves a's mouse (a person's device: XTEST on the outer display that a's
// nested display takes its input from) by one point at a time and times
// each move until b's pointer moves (XInput 2 motion on b's root, read by a
// client of b's display). The path measured: a's input tap, its capture and
// controller with the 4 ms motion batching, the DTLS input lane over the
// link, b's input receiver and its XTEST injection.
//
// In the same run, move for move (one of ours, then one of each reference),
// the same measure of barrier (bench/barrier_reference.h) over TLS on
// loopback, its client's pointer watched the same way on the client's
// display: once with its server's mouse moved by XTEST on the server's
// display, and once with the server's display nested in another (Xephyr in
// Xvfb) whose mouse is moved, as a's is, so that both pass the same display
// servers and differ only in the programs.
//
// Printed beside the goals: p50 under 1 ms and p99 under 3 ms (a quiet
// machine), and p50, p99 and the slowest move each at most barrier's. The
// slowest moves of each are listed with their start on the monotonic clock
// (CLOCK_MONOTONIC seconds, as `perf record -k CLOCK_MONOTONIC` stamps its
// samples), so a trace taken meanwhile shows what they waited on. Needs root
// (the namespaces) and the desktop tools of scripts/setup; skips elsewhere;
// barrier's figures are left out where scripts/setup --bench did not
// install it.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/barrier_reference.h"
#include "bench/core_load.h"
#include "bench/percentiles.h"
#include "platform/linux/testing/xi_observer.h"
#include "tests/e2e/side_by_side_programs.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Identity;
using testing::XClient;
using testing::XiObserver;

constexpr double kGoalP50Milliseconds = 1;
constexpr double kGoalP99Milliseconds = 3;
// Ours at most barrier's, for p50, p99 and the slowest move.
constexpr double kLimitAgainstBarrier = 1.0;
constexpr int kWarmUpMoves = 50;
constexpr int kMeasuredMoves = 1000;
// Moves slower than this are counted, beside the slowest one.
constexpr double kSlowMilliseconds = 5;
// The slowest moves listed of each.
constexpr std::size_t kSlowestListed = 8;
// A move that never shows on the other side counts as lost, not as a sample.
constexpr auto kMoveDeadline = std::chrono::milliseconds(250);
// Between moves, so each one leaves in its own batch.
constexpr auto kPause = std::chrono::milliseconds(10);

// Seconds on the monotonic clock (steady_clock is CLOCK_MONOTONIC here).
double monotonicSeconds(Clock::time_point at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }

// One path from a mouse to the other computer's pointer: XTEST moves on
// `input` (relative, as a mouse reports them), motion read on `output`.
class MotionPath {
public:
  MotionPath(const std::string& input, const std::string& output) : input_(input), output_(output) {}

  bool ok() { return input_.ok() && output_.ok(); }

  // Moves by `dy` points and waits for the pointer on the other side to
  // move. Nothing when it did not within kMoveDeadline (lost).
  void move(int dy, bool measured) {
    const std::size_t seen = output_.only({XCB_INPUT_MOTION}).size();
    const auto start = Clock::now();
    xcb_test_fake_input(input_.get(), XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0,
                        static_cast<std::int16_t>(dy), 0);
    xcb_flush(input_.get());
    const bool arrived = motionArrives(seen, start + kMoveDeadline);
    if (!measured) return;
    if (!arrived) {
      ++lost_;
      return;
    }
    samples_.push_back({std::chrono::duration<double, std::milli>(Clock::now() - start).count(), start});
  }

  struct Figures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    std::size_t samples = 0;
    int lost = 0;
    // Moves slower than kSlowMilliseconds: the tail beyond its one largest.
    std::size_t slow = 0;
  };
  Figures figures() const {
    std::vector<double> sorted;
    for (const auto& sample : samples_) sorted.push_back(sample.milliseconds);
    std::sort(sorted.begin(), sorted.end());
    const auto slow = static_cast<std::size_t>(
        std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > kSlowMilliseconds; }));
    return {bench::percentile(sorted, 0.50),
            bench::percentile(sorted, 0.99),
            sorted.empty() ? 0 : sorted.back(),
            sorted.size(),
            lost_,
            slow};
  }

  // "12.345 ms at 1234.567890 s, ..." for the slowest moves.
  std::string slowest() const {
    auto sorted = samples_;
    std::sort(sorted.begin(), sorted.end(),
              [](const Sample& x, const Sample& y) { return x.milliseconds > y.milliseconds; });
    std::string line;
    for (std::size_t i = 0; i < std::min(kSlowestListed, sorted.size()); ++i) {
      char part[64];
      std::snprintf(part, sizeof part, "%s%.3f ms at %.6f s", i == 0 ? "" : ", ", sorted[i].milliseconds,
                    monotonicSeconds(sorted[i].start));
      line += part;
    }
    return line;
  }

private:
  struct Sample {
    double milliseconds = 0;
    Clock::time_point start;
  };

  // Waits until the observer has more than `seen` motion events; false after
  // the deadline. Polls the observer's connection, so the wake-up is at once.
  bool motionArrives(std::size_t seen, Clock::time_point deadline) {
    const int fd = xcb_get_file_descriptor(output_.client().get());
    while (output_.only({XCB_INPUT_MOTION}).size() <= seen) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
      ::poll(&ready, 1, static_cast<int>(left));
    }
    return true;
  }

  XClient input_;
  XiObserver output_;
  std::vector<Sample> samples_;
  int lost_ = 0;
};

// Barrier's server pointer pushed against its right edge, by the mouse of
// its input display, until it is on the client (the server logs the switch).
bool crossBarrier(const bench::BarrierReference& barrier) {
  XClient mouse(barrier.inputDisplay());
  if (!mouse.ok()) return false;
  const auto push = [&](std::uint8_t mode, int x, int y) {
    xcb_test_fake_input(mouse.get(), XCB_MOTION_NOTIFY, mode, XCB_CURRENT_TIME, mouse.root(),
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    mouse.sync();
  };
  return testing::waitUntil([&] {
    push(0, testing::kScreenWidth - 40, testing::kScreenHeight / 2);
    push(1, 60, 0);
    return barrier.switchedToClient();
  });
}

// Barrier as a reference, started and crossed to its client; its moves are
// measured the way ours are. Nothing where it is not installed or did not
// start (said on stdout).
struct Reference {
  Reference(const char* name, bool nested)
      : name(name), barrier(testing::kScreenWidth, testing::kScreenHeight, QUANDREL_E2E_OUTPUT, nested) {
    if (barrier.available() && crossBarrier(barrier)) {
      path.emplace(barrier.inputDisplay(), barrier.clientDisplay());
      if (!path->ok()) path.reset();
    }
    if (!path) {
      std::printf(
          "%s: %s\n", name,
          barrier.missing() ? "not installed (scripts/setup --bench), left out" : "did not start or cross, left out");
    }
  }
  const char* name;
  bench::BarrierReference barrier;
  std::optional<MotionPath> path;
};

std::string milliseconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", value);
  return text;
}

void print(const char* who, const MotionPath::Figures& f) {
  std::printf("%s: p50 %s, p99 %s, max %s, %zu over %.0f ms, %zu samples, %d lost\n", who, milliseconds(f.p50).c_str(),
              milliseconds(f.p99).c_str(), milliseconds(f.max).c_str(), f.slow, kSlowMilliseconds, f.samples, f.lost);
}

// "0.83x (limit 1.0x) met" for ours against barrier's.
std::string against(double ours, double theirs) {
  char text[64];
  const double ratio = theirs > 0 ? ours / theirs : 0;
  std::snprintf(text, sizeof text, "%.2fx (limit %.1fx) %s", ratio, kLimitAgainstBarrier,
                theirs > 0 && ratio <= kLimitAgainstBarrier ? "met" : "not met");
  return text;
}

class PointerCrossingEndToEnd : public testing::SideBySidePrograms {};

TEST_F(PointerCrossingEndToEnd, MotionFromAMouseToThePeersPointer) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  MotionPath ours(a_->keyboardDisplay(), b_->display());
  ASSERT_TRUE(ours.ok()) << "the displays cannot be reached";

  // Barrier as the brief's reference sets it up (its server's mouse moved by
  // XTEST on the server's display), and with the server's display nested as
  // a's is, so that its moves pass the same display servers as ours.
  std::vector<std::unique_ptr<Reference>> references;
  references.push_back(std::make_unique<Reference>("barrier", false));
  references.push_back(std::make_unique<Reference>("barrier, server display nested as a's", true));

  // The pointer enters b at its left edge, and a's outer pointer rests at
  // its right edge after the push across: moves go up and down, away from
  // both. a's capture puts its own pointer back after each move, so the
  // outer pointer swings around that point (+1, -2, +2, ...): a move back to
  // where a's pointer already is would not move it. Barrier's client is
  // moved the same way.
  const bench::CoreLoad load;
  for (int move = 0; move < kWarmUpMoves + kMeasuredMoves; ++move) {
    const int dy = move == 0 ? 1 : (move % 2 == 0 ? 2 : -2);
    const bool measured = move >= kWarmUpMoves;
    ours.move(dy, measured);
    std::this_thread::sleep_for(kPause);
    for (auto& reference : references) {
      if (!reference->path) continue;
      reference->path->move(dy, measured);
      std::this_thread::sleep_for(kPause);
    }
  }
  std::printf("while measuring, %s\n", load.describe().c_str());
  const auto o = ours.figures();
  ASSERT_GT(o.samples, 0u) << "no move reached b\n" << logs();
  print("captured motion to the peer's pointer", o);
  std::printf("  slowest: %s\n", ours.slowest().c_str());
  std::printf("goals: p50 < %.0f ms %s, p99 < %.0f ms %s\n", kGoalP50Milliseconds,
              o.p50 < kGoalP50Milliseconds ? "met" : "not met", kGoalP99Milliseconds,
              o.p99 < kGoalP99Milliseconds ? "met" : "not met");
  for (const auto& reference : references) {
    if (!reference->path) continue;
    const auto t = reference->path->figures();
    print((std::string(reference->name) + " in the same run").c_str(), t);
    std::printf("  slowest: %s\n", reference->path->slowest().c_str());
    std::printf("against %s: p50 %s, p99 %s, max %s\n", reference->name, against(o.p50, t.p50).c_str(),
                against(o.p99, t.p99).c_str(), against(o.max, t.max).c_str());
  }
}

}  // namespace
}  // namespace quandrel
