#include "engine/remoteapps/remote_app_request_pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandrel {
namespace {

WireMessage catalogue(const Uuid& token) {
  WireMessage message(WireCommand::appCatalogue);
  message.transfer = token;
  return message;
}

WireMessage windows(const std::string& bundle, const Uuid& token = Uuid::random()) {
  WireMessage message(WireCommand::appWindows);
  message.appBundleID = bundle;
  message.transfer = token;
  return message;
}

// Takes what is due at `now`, as the answering queue does while `again` is
// 0; the messages taken, in order.
std::vector<WireMessage> takeDue(RemoteAppRequestPacer& pacer, const Uuid& peer, double now) {
  std::vector<WireMessage> taken;
  for (;;) {
    auto next = pacer.take(peer, now);
    if (next.message) taken.push_back(*next.message);
    if (!next.again || *next.again > 0) return taken;
  }
}

TEST(RemoteAppRequestPacerTest, AFloodOfOneRequestIsAnsweredOnceWithTheNewest) {
  RemoteAppRequestPacer pacer;
  const Uuid peer = Uuid::random();
  int posts = 0;
  Uuid last;
  for (int i = 0; i < 2500; ++i) {
    last = Uuid::random();
    if (pacer.offer(peer, catalogue(last), 0)) ++posts;
  }
  EXPECT_EQ(posts, 1) << "one answering turn for the whole flood";
  const auto taken = takeDue(pacer, peer, 0);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.front().transfer, last);
  EXPECT_TRUE(pacer.offer(peer, catalogue(Uuid::random()), 0)) << "idle again once nothing waits";
}

TEST(RemoteAppRequestPacerTest, APeersBurstGoesAtOnceInOrderAndAFloodAtTheRate) {
  RemoteAppRequestPacer pacer;
  const Uuid peer = Uuid::random();
  const Uuid other = Uuid::random();
  // A viewer opening eight applications and asking for the catalogue.
  pacer.offer(peer, catalogue(Uuid::random()), 0);
  for (int i = 0; i < 8; ++i) pacer.offer(peer, windows("org.example.App" + std::to_string(i)), 0);
  const auto burst = takeDue(pacer, peer, 0);
  ASSERT_EQ(burst.size(), 9u);
  EXPECT_EQ(burst[0].command(), WireCommand::appCatalogue);
  EXPECT_EQ(burst[8].appBundleID, "org.example.App7");

  // Then one a twentieth of a second, whatever comes; another peer is not
  // held back.
  double now = 0;
  std::size_t answered = 0;
  for (int tick = 0; tick < 2000; ++tick) {
    now = tick * 0.001;
    for (int i = 0; i < 8; ++i) pacer.offer(peer, windows("org.example.Flood" + std::to_string(i % 16)), now);
    answered += takeDue(pacer, peer, now).size();
  }
  EXPECT_LE(answered,
            RemoteAppRequestPacer::kBurst - 9 + static_cast<std::size_t>(now * RemoteAppRequestPacer::kRate) + 1);
  EXPECT_GE(answered, static_cast<std::size_t>(now * RemoteAppRequestPacer::kRate) - 1);
  pacer.offer(other, catalogue(Uuid::random()), now);
  EXPECT_EQ(takeDue(pacer, other, now).size(), 1u);
}

TEST(RemoteAppRequestPacerTest, WaitingRequestsAreBoundedAndAnUnwatchWithdrawsOne) {
  RemoteAppRequestPacer pacer;
  const Uuid peer = Uuid::random();
  for (int i = 0; i < 100; ++i) pacer.offer(peer, windows("org.example.App" + std::to_string(i)), 0);
  pacer.withdraw(peer, "org.example.App3");
  const auto taken = takeDue(pacer, peer, 10);
  ASSERT_EQ(taken.size(), RemoteAppRequestPacer::kMaximumWaiting - 1);
  for (const auto& message : taken) EXPECT_NE(message.appBundleID, "org.example.App3");
  EXPECT_FALSE(RemoteAppRequestPacer::keyOf(WireMessage(WireCommand::appFocus)));
}

}  // namespace
}  // namespace quandrel
