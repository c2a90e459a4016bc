#include "platform/linux/dbus/power_assertions_logind.h"

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"

// PowerAssertionsLogind against a private bus daemon (the "system" bus) with
// logind stood in by python3-dbusmock's logind template, whose Inhibit hands
// out a pipe and forgets the lock when its end is closed.

namespace quandrel::platform {
namespace {

using testing::waitUntil;

struct Inhibitor {
  std::string what, who, why, mode;
  friend bool operator==(const Inhibitor&, const Inhibitor&) = default;
};

class PowerAssertionsLogindTest : public testing::PrivateBusTest {
protected:
  void SetUp() override {
    PrivateBusTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client_.emplace(address());
  }
  void TearDown() override {
    logind_ = {};
    client_.reset();
    PrivateBusTest::TearDown();
  }

  void startLogind() { logind_ = startTemplate("logind", PowerAssertionsLogind::kService); }

  // The locks logind holds, as its ListInhibitors tells them.
  std::vector<Inhibitor> inhibitors() {
    auto reply = client_->call(PowerAssertionsLogind::kService, PowerAssertionsLogind::kManagerPath,
                               PowerAssertionsLogind::kManagerInterface, "ListInhibitors", {});
    EXPECT_TRUE(reply.has_value()) << reply.error();
    std::vector<Inhibitor> found;
    if (!reply || reply->size() != 1) return found;
    for (const auto& entry : reply->front().items()) {
      const auto& f = entry.items();
      if (f.size() < 4 || !f[0].text() || !f[1].text() || !f[2].text() || !f[3].text()) continue;
      found.push_back({*f[0].text(), *f[1].text(), *f[2].text(), *f[3].text()});
    }
    return found;
  }

  testing::ChildProcess logind_;
  std::optional<testing::TestBusClient> client_;
};

TEST_F(PowerAssertionsLogindTest, HoldsAnIdleBlockUntilReleasedOrDestroyed) {
  startLogind();
  auto assertions = std::make_unique<PowerAssertionsLogind>(DbusConnection::open(address()));
  EXPECT_EQ(assertions->acquire("kept awake for a peer"), (PowerAssertions::Held{.systemIdle = true}));
  // Idle only, never sleep.
  EXPECT_EQ(inhibitors(), (std::vector<Inhibitor>{{"idle", "Quandrel", "kept awake for a peer", "block"}}));
  // Held already: no second lock.
  EXPECT_TRUE(assertions->acquire("kept awake for a peer").systemIdle);
  EXPECT_EQ(inhibitors().size(), 1u);

  assertions->release();
  EXPECT_FALSE(assertions->held().any());
  EXPECT_TRUE(waitUntil([&] { return inhibitors().empty(); }));

  ASSERT_TRUE(assertions->acquire("again").systemIdle);
  EXPECT_EQ(inhibitors().size(), 1u);
  assertions.reset();
  EXPECT_TRUE(waitUntil([&] { return inhibitors().empty(); }));
}

// A logind that stops forgets the lock (this stand-in does not take it back
// when it starts again): the lock is no longer held, and the next acquire
// asks the new logind.
TEST_F(PowerAssertionsLogindTest, ALockLogindForgotIsNotHeldAndIsTakenAgain) {
  startLogind();
  PowerAssertionsLogind assertions(DbusConnection::open(address()));
  ASSERT_TRUE(assertions.acquire("why").systemIdle);
  logind_ = {};
  EXPECT_TRUE(waitUntil([&] { return !assertions.held().systemIdle; }));
  EXPECT_FALSE(assertions.acquire("why").systemIdle) << "no logind meanwhile";

  startLogind();
  EXPECT_TRUE(assertions.acquire("why").systemIdle);
  EXPECT_EQ(inhibitors(), (std::vector<Inhibitor>{{"idle", "Quandrel", "why", "block"}}));
}

TEST_F(PowerAssertionsLogindTest, WithoutLogindNothingIsHeld) {
  PowerAssertionsLogind assertions(DbusConnection::open(address()));
  EXPECT_FALSE(assertions.acquire("why").any());
  EXPECT_FALSE(assertions.held().any());
  EXPECT_FALSE(assertions.pulse());
  assertions.release();  // nothing to release

  startLogind();
  EXPECT_TRUE(assertions.acquire("why").systemIdle);
}

}  // namespace
}  // namespace quandrel::platform
