#include "engine/diagnostics/diagnostic_consent.h"

#include <gtest/gtest.h>

#include "engine/diagnostics/diagnostics_test_support.h"

namespace quandrel {
namespace {

const Uuid kOther = *Uuid::fromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
const Uuid kRemoteSession = *Uuid::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

DiagnosticPacket packetFor(const Uuid& source, const Uuid& target) {
  return DiagnosticPacket{source, target, DiagnosticSnapshot{}, {}};
}

// A consent switched on at time 100 that knows kPeer's session.
struct Paired {
  DiagnosticConsent consent;
  Uuid local;
  Paired() {
    local = *consent.enable(true, 100);
    consent.setRemote(kRemoteSession, kPeer);
  }
  DiagnosticPacket packet() const { return packetFor(kRemoteSession, local); }
};

TEST(DiagnosticConsentTest, OffAnswersNothing) {
  DiagnosticConsent consent;
  consent.setRemote(kRemoteSession, kPeer);
  EXPECT_FALSE(consent.session(kPeer, 0));
  EXPECT_FALSE(consent.pair(kPeer, 0));
  EXPECT_FALSE(consent.liveSession(0));
  EXPECT_FALSE(consent.accept(kPeer, packetFor(kRemoteSession, kRemoteSession), 0));
}

TEST(DiagnosticConsentTest, SessionLastsUntilTheDeadlineAndFollowsTheScope) {
  Paired p;
  EXPECT_EQ(p.consent.session(kOther, 100), p.local);
  EXPECT_EQ(p.consent.session(kOther, 1899.9), p.local);
  EXPECT_FALSE(p.consent.session(kOther, 1900));  // deadline = enable time + 1800
  EXPECT_FALSE(p.consent.liveSession(1900));

  p.consent.setScope(DiagnosticConsent::Scope{});
  EXPECT_FALSE(p.consent.session(kPeer, 100));  // an empty scope holds nobody
  p.consent.setScope(DiagnosticConsent::Scope{{kPeer, 108}});
  EXPECT_EQ(p.consent.session(kPeer, 107), p.local);
  EXPECT_FALSE(p.consent.session(kPeer, 108));
  EXPECT_FALSE(p.consent.session(kOther, 100));
  EXPECT_EQ(p.consent.liveSession(108), p.local);  // scope does not end the session itself
}

TEST(DiagnosticConsentTest, PairNeedsTheAnnouncedSession) {
  Paired p;
  EXPECT_EQ(p.consent.pair(kPeer, 100), std::pair(p.local, kRemoteSession));
  EXPECT_FALSE(p.consent.pair(kOther, 100));  // never announced
  p.consent.setRemote(std::nullopt, kPeer);
  EXPECT_FALSE(p.consent.pair(kPeer, 100));
}

TEST(DiagnosticConsentTest, AcceptChecks) {
  struct Case {
    const char* name;
    std::function<DiagnosticPacket(const Paired&)> packet;
    double now;
    bool accepted;
  };
  const Case cases[] = {
      {"matching sessions", [](const Paired& p) { return p.packet(); }, 101, true},
      {"wrong target", [](const Paired&) { return packetFor(kRemoteSession, kOther); }, 101, false},
      {"wrong source", [](const Paired& p) { return packetFor(kOther, p.local); }, 101, false},
      {"after the deadline", [](const Paired& p) { return p.packet(); }, 1900, false},
      {"invalid packet",
       [](const Paired& p) {
         auto packet = p.packet();
         packet.snapshot.build = -1;
         return packet;
       },
       101, false},
  };
  for (const auto& c : cases) {
    Paired p;
    EXPECT_EQ(p.consent.accept(kPeer, c.packet(p), c.now), c.accepted) << c.name;
  }
}

TEST(DiagnosticConsentTest, AcceptsAtMostOneReportPerSecond) {
  Paired p;
  EXPECT_TRUE(p.consent.accept(kPeer, p.packet(), 101));
  EXPECT_FALSE(p.consent.accept(kPeer, p.packet(), 101.5));
  EXPECT_TRUE(p.consent.accept(kPeer, p.packet(), 102));

  // The same session announced again keeps the rate limit; a new one restarts it.
  p.consent.setRemote(kRemoteSession, kPeer);
  EXPECT_FALSE(p.consent.accept(kPeer, p.packet(), 102.5));
  p.consent.setRemote(kOther, kPeer);
  EXPECT_TRUE(p.consent.accept(kPeer, packetFor(kOther, p.local), 102.5));
}

TEST(DiagnosticConsentTest, ReenablingInvalidatesTheOldSession) {
  Paired p;
  const auto old = p.packet();
  const Uuid fresh = *p.consent.enable(true, 200);
  EXPECT_NE(fresh, p.local);
  EXPECT_FALSE(p.consent.accept(kPeer, old, 201));
  EXPECT_TRUE(p.consent.accept(kPeer, packetFor(kRemoteSession, fresh), 201));
  EXPECT_FALSE(p.consent.enable(false, 202));
  EXPECT_FALSE(p.consent.session(kPeer, 202));
}

TEST(DiagnosticConsentTest, RequestTokens) {
  DiagnosticConsent consent;
  EXPECT_FALSE(consent.request(kPeer));
  consent.setRequest(kPeer, kOther);
  EXPECT_EQ(consent.request(kPeer), kOther);
  consent.setRequest(kPeer, std::nullopt);
  EXPECT_FALSE(consent.request(kPeer));
}

}  // namespace
}  // namespace quandrel
