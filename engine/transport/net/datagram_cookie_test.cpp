// The stateless proof of a datagram source: what a knock draws, and which
// cookies a listener takes, by source and by age.

#include "engine/transport/net/datagram_cookie.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quandrel::net {
namespace {

const Endpoint kClient{{{10, 0, 0, 2}}, 50000};

// The cookie `listener` answers a knock from `from` with at `now`.
DatagramCookie::Cookie cookieFrom(const DatagramCookie& listener, const Endpoint& from, double now) {
  const DatagramCookie::Nonce nonce = DatagramCookie::randomNonce();
  const auto answer = listener.answer(DatagramCookie::knock(nonce), from, now);
  EXPECT_TRUE(answer);
  EXPECT_EQ(answer->size(), DatagramCookie::kKnockBytes) << "no larger than the knock";
  const auto cookie = DatagramCookie::cookieOf(*answer, nonce);
  EXPECT_TRUE(cookie);
  return cookie.value_or(DatagramCookie::Cookie{});
}

TEST(DatagramCookie, AListenerTakesOnlyItsOwnCookieOfTheSourceWithinTwoPeriods) {
  const DatagramCookie listener;
  const double issued = 1000 * DatagramCookie::kPeriod + 1;
  const DatagramCookie::Cookie cookie = cookieFrom(listener, kClient, issued);
  const Bytes hello{22, 0xFE, 0xFD, 0, 0, 1, 2, 3};
  struct Case {
    const char* what;
    const DatagramCookie* by;
    Endpoint from;
    double at;
    bool taken;
  };
  const DatagramCookie another;
  const std::vector<Case> cases = {
      {"at once", &listener, kClient, issued, true},
      {"in the next period", &listener, kClient, issued + DatagramCookie::kPeriod, true},
      {"two periods on", &listener, kClient, issued + 2 * DatagramCookie::kPeriod, false},
      {"from another port", &listener, {kClient.address, 50001}, issued, false},
      {"from another address", &listener, {{{10, 0, 0, 3}}, 50000}, issued, false},
      {"by another listener", &another, kClient, issued, false},
  };
  const Bytes proven = DatagramCookie::prove(cookie, hello);
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    const auto inside = item.by->proven(proven, item.from, item.at);
    ASSERT_EQ(inside.has_value(), item.taken);
    if (inside) {
      EXPECT_EQ(Bytes(inside->begin(), inside->end()), hello);
    }
  }
  EXPECT_FALSE(listener.proven(hello, kClient, issued)) << "no proof at all";
  EXPECT_EQ(DatagramCookie::withoutProof(proven).size(), hello.size());
  EXPECT_EQ(DatagramCookie::withoutProof(hello).size(), hello.size());
}

TEST(DatagramCookie, OnlyAWholeKnockIsAnsweredAndOnlyTheAnswerToItsOwnNonceIsTaken) {
  const DatagramCookie listener;
  const DatagramCookie::Nonce nonce = DatagramCookie::randomNonce();
  Bytes knock = DatagramCookie::knock(nonce);
  Bytes longer = knock;
  longer.push_back(0);
  Bytes shorter(knock.begin(), knock.end() - 1);
  Bytes renamed = knock;
  renamed[3] = '2';
  for (const Bytes& other : {longer, shorter, renamed}) EXPECT_FALSE(listener.answer(other, kClient, 0));

  const auto answer = listener.answer(knock, kClient, 0);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(DatagramCookie::cookieOf(*answer, nonce));
  EXPECT_FALSE(DatagramCookie::cookieOf(*answer, DatagramCookie::randomNonce())) << "another knock's answer";
  EXPECT_FALSE(DatagramCookie::cookieOf(knock, nonce)) << "the knock itself";
}

}  // namespace
}  // namespace quandrel::net
