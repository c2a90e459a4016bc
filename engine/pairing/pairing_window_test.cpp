#include "engine/pairing/pairing_window.h"

#include <gtest/gtest.h>

#include "engine/pairing/pairing_error.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

// Reserves an attempt; the window's own prediction must agree.
bool admits(PairingWindow& window, double now) {
  const bool predicted = window.admits(now);
  try {
    EXPECT_EQ(window.reserveAttempt(now), "123456");
    EXPECT_TRUE(predicted);
    return true;
  } catch (const Error<PairingError>& e) {
    EXPECT_EQ(e.code(), PairingError::expired);
    EXPECT_FALSE(predicted);
    return false;
  }
}

TEST(PairingWindow, FiveAttemptsThenCooldown) {
  PairingWindow window;
  EXPECT_FALSE(admits(window, 0));  // closed
  ASSERT_TRUE(window.open("123456", 100));
  EXPECT_EQ(window.deadline, 400);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(admits(window, 100 + i));
    EXPECT_EQ(window.cooldownUntil, 0);
  }
  EXPECT_TRUE(admits(window, 110));
  EXPECT_EQ(window.attempts, 5);
  EXPECT_EQ(window.cooldownUntil, 170);
  EXPECT_FALSE(admits(window, 111));
  EXPECT_FALSE(admits(window, 200));  // spent, even after the cooldown
  EXPECT_EQ(window.attempts, 5);

  // Reopening before the cooldown ends is refused and leaves no PIN.
  EXPECT_FALSE(window.open("123456", 169.9));
  EXPECT_FALSE(window.pin);
  EXPECT_EQ(window.attempts, 5);
  EXPECT_TRUE(window.open("123456", 170));
  EXPECT_EQ(window.attempts, 0);
  EXPECT_TRUE(admits(window, 171));
}

TEST(PairingWindow, DeadlineAndClosing) {
  PairingWindow window;
  ASSERT_TRUE(window.open("123456", 0));
  EXPECT_TRUE(admits(window, 299.9));
  EXPECT_FALSE(admits(window, 300));  // exactly at the deadline
  ASSERT_TRUE(window.open("123456", 1000));
  window.close();
  EXPECT_FALSE(admits(window, 1001));
  EXPECT_EQ(window.deadline, 0);
  EXPECT_EQ(window.attempts, 0);
  EXPECT_FALSE(window.open("12345", 2000));  // a PIN breaking the rule never opens
  EXPECT_FALSE(window.pin);
}

}  // namespace
}  // namespace quandrel
