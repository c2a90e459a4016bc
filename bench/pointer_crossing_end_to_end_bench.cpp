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
// Printed beside the goal: p50 under 1 ms, p99 under 3 ms (a quiet machine). Needs root (the
// namespaces) and the desktop tools of scripts/setup; skips elsewhere.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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
constexpr int kWarmUpMoves = 50;
constexpr int kMeasuredMoves = 1000;
// A move that never shows on b counts as lost, not as a sample.
constexpr auto kMoveDeadline = std::chrono::milliseconds(250);
// Between moves, so each one leaves in its own batch.
constexpr auto kPause = std::chrono::milliseconds(10);

// Moves the outer display's pointer, which a's nested display follows as
// its own mouse, by `dx`, `dy` points.
void moveMouse(const XClient& outer, int dx, int dy) {
  xcb_test_fake_input(outer.get(), XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                      static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy), 0);
  xcb_flush(outer.get());
}

// Waits until b's observer has more than `seen` motion events; false after
// the deadline. Polls the observer's connection, so the wake-up is at once.
bool motionArrives(XiObserver& onB, std::size_t seen, Clock::time_point deadline) {
  const int fd = xcb_get_file_descriptor(onB.client().get());
  while (onB.only({XCB_INPUT_MOTION}).size() <= seen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    ::poll(&ready, 1, static_cast<int>(left));
  }
  return true;
}

class PointerCrossingEndToEnd : public testing::SideBySidePrograms {};

TEST_F(PointerCrossingEndToEnd, MotionFromAMouseToThePeersPointer) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  XClient outer(a_->keyboardDisplay());
  XiObserver onB(b_->display());
  ASSERT_TRUE(outer.ok() && onB.ok()) << "the displays cannot be reached";

  // The pointer enters b at its left edge, and a's outer pointer rests at
  // its right edge after the push across: moves go up and down, away from
  // both.
  std::vector<double> milliseconds;
  int lost = 0;
  for (int move = 0; move < kWarmUpMoves + kMeasuredMoves; ++move) {
    const std::size_t seen = onB.only({XCB_INPUT_MOTION}).size();
    const auto start = Clock::now();
    // Down and up again, so the pointer stays where it is. a's capture
    // puts its own pointer back after each move, so the outer pointer swings
    // around that point (+1, -2, +2, ...): a move back to where a's pointer
    // already is would not move it.
    moveMouse(outer, 0, move == 0 ? 1 : (move % 2 == 0 ? 2 : -2));
    const bool arrived = motionArrives(onB, seen, start + kMoveDeadline);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (move >= kWarmUpMoves) {
      if (arrived) milliseconds.push_back(took);
      else ++lost;
    }
    std::this_thread::sleep_for(kPause);
  }
  ASSERT_FALSE(milliseconds.empty()) << "no move reached b\n" << logs();
  std::sort(milliseconds.begin(), milliseconds.end());
  const double p50 = bench::percentile(milliseconds, 0.50);
  const double p99 = bench::percentile(milliseconds, 0.99);
  std::printf("captured motion to the peer's pointer: p50 %.3f ms (goal < %.0f ms), p99 %.3f ms (goal < %.0f ms), "
              "max %.3f ms, %zu samples, %d lost\n",
              p50, kGoalP50Milliseconds, p99, kGoalP99Milliseconds, milliseconds.back(), milliseconds.size(), lost);
  std::printf("goals met: p50 %s, p99 %s\n", p50 < kGoalP50Milliseconds ? "yes" : "no",
              p99 < kGoalP99Milliseconds ? "yes" : "no");
}

}  // namespace
}  // namespace quandrel
