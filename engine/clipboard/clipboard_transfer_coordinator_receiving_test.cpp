// The receiving side and the ends of transfers, driven by a bare peer lane
// that sends what each test writes.

#include <gtest/gtest.h>

#include "engine/clipboard/clipboard_coordinator_test_fixture.h"

namespace quandrel::testing {
namespace {

using C = ClipboardTransferCoordinator;

class ClipboardReceivingTest : public ClipboardTest {
protected:
  virtual C::Options options() { return {}; }

  void SetUp() override {
    makeSides(options());
    connectRaw();
    r_ = raw_->identity->id();
    a_->clip->setIncoming(r_, kText);
    a_->board.copyText("local");
    pump();
  }

  // Every refused message leaves the same picture: a cancel for the
  // transfer went back, nothing was written here, nothing is held, and
  // every message handed its budget share back.
  void expectRefused(const Uuid& transfer, const char* name) {
    const auto cancels = rawReceived("clipboardCancel");
    EXPECT_TRUE(std::any_of(cancels.begin(), cancels.end(), [&](const auto& m) { return m.transfer == transfer; }))
        << name;
    EXPECT_EQ(a_->plainText(), "local") << name;
    EXPECT_EQ(a_->board.writeCount(), 0) << name;
    const auto seen = inspect(*a_);
    EXPECT_TRUE(seen.receiving.empty()) << name;
    EXPECT_EQ(seen.intakeCount, 0) << name;
    EXPECT_EQ(seen.intakeBytes, 0) << name;
  }

  Uuid r_;
};

TEST_F(ClipboardReceivingTest, AnOfferIsAcceptedCollectedPublishedAndConfirmed) {
  const auto offer = rawOffer("from the peer");
  sendOffer(offer);
  ASSERT_EQ(rawReceived("clipboardAccept").size(), 1u);
  sendChunk(offer, 0, offer.bytes);
  rawSend(message(WireCommand::clipboardCommit, offer.manifest.id()));
  EXPECT_EQ(a_->plainText(), "from the peer");
  ASSERT_EQ(rawReceived("clipboardReady").size(), 1u);
  EXPECT_EQ(a_->published, (std::vector<std::pair<Uuid, Kinds>>{{r_, kText}}));
  EXPECT_EQ(a_->statuses, std::vector{ClipboardStatus::received});
  EXPECT_TRUE(inspect(*a_).receiving.empty());
}

TEST_F(ClipboardReceivingTest, BadOffersAreCancelledAndTouchNothing) {
  struct Case {
    const char* name;
    Offer offer;
  };
  const std::vector<Case> cases = {
      {"origin is not the sender", rawOffer("x", kText, b_->id())},
      {"not addressed to this machine", rawOffer("x", kText, std::nullopt, b_->id())},
      {"kind not accepted", rawOffer("x", {ClipboardKind::image}, std::nullopt, std::nullopt, pt::kPng)},
      {"type outside its kinds", rawOffer("x", kText, std::nullopt, std::nullopt, pt::kRtf)},
  };
  for (const auto& c : cases) {
    sendOffer(c.offer);
    expectRefused(c.offer.manifest.id(), c.name);
  }
  EXPECT_TRUE(rawReceived("clipboardAccept").empty());
}

TEST_F(ClipboardReceivingTest, BadChunksAndCommitsEndTheTransferAndTouchNothing) {
  struct Case {
    const char* name;
    std::function<void(const Offer&)> play;
  };
  const std::vector<Case> cases = {
      {"gap", [&](const Offer& o) { sendChunk(o, 1, Bytes(o.bytes.begin() + 1, o.bytes.end())); }},
      {"repeat",
       [&](const Offer& o) {
         sendChunk(o, 0, Bytes(o.bytes.begin(), o.bytes.begin() + 2));
         sendChunk(o, 0, Bytes(o.bytes.begin(), o.bytes.begin() + 2));
       }},
      {"past the declared size", [&](const Offer& o) { sendChunk(o, 0, Bytes(o.bytes.size() + 1, 'x')); }},
      {"short at commit",
       [&](const Offer& o) {
         sendChunk(o, 0, Bytes(o.bytes.begin(), o.bytes.begin() + 2));
         rawSend(message(WireCommand::clipboardCommit, o.manifest.id()));
       }},
      {"corrupt at commit",
       [&](const Offer& o) {
         Bytes wrong = o.bytes;
         wrong[0] ^= 1;
         sendChunk(o, 0, wrong);
         rawSend(message(WireCommand::clipboardCommit, o.manifest.id()));
       }},
      {"no longer accepted",
       [&](const Offer& o) {
         a_->clip->setIncoming(r_, {ClipboardKind::image});
         pump();
         sendChunk(o, 0, o.bytes);
         a_->clip->setIncoming(r_, kText);
         pump();
       }},
  };
  for (const auto& c : cases) {
    const auto offer = rawOffer("twelve bytes");
    sendOffer(offer);
    ASSERT_EQ(inspect(*a_).receiving.size(), 1u) << c.name;
    c.play(offer);
    expectRefused(offer.manifest.id(), c.name);
    // A late message of the ended transfer is refused too.
    sendChunk(offer, 0, offer.bytes);
    expectRefused(offer.manifest.id(), c.name);
  }
}

TEST_F(ClipboardReceivingTest, ALocalCopyDuringTheTransferWinsUnlessThePasteboardShowsThisVerySource) {
  auto offer = rawOffer("theirs");
  sendOffer(offer);
  sendChunk(offer, 0, offer.bytes);
  a_->board.copyText("copied meanwhile");
  rawSend(message(WireCommand::clipboardCommit, offer.manifest.id()));
  EXPECT_EQ(a_->plainText(), "copied meanwhile");
  EXPECT_EQ(rawReceived("clipboardCancel").size(), 1u);
  EXPECT_TRUE(rawReceived("clipboardReady").empty());

  // Published once, then offered again: the same source may replace itself.
  offer = rawOffer("theirs");
  sendOffer(offer);
  sendChunk(offer, 0, offer.bytes);
  rawSend(message(WireCommand::clipboardCommit, offer.manifest.id()));
  ASSERT_EQ(a_->plainText(), "theirs");
  auto again = offer;
  again.manifest = ClipboardTransferManifest(Uuid::random(), offer.manifest.origin(), offer.manifest.kinds(),
                                             offer.manifest.destinations(), offer.manifest.representations(),
                                             offer.manifest.sourceRevision());
  sendOffer(again);
  a_->board.copy(a_->board.content());  // the pasteboard moves but still shows that stamp
  sendChunk(again, 0, again.bytes);
  rawSend(message(WireCommand::clipboardCommit, again.manifest.id()));
  EXPECT_EQ(rawReceived("clipboardReady").size(), 2u);
}

// With a change watch each local change is reported once. One made while a
// publication is under way is passed over then, and taken when the
// publication ends (here it also revokes the publication).
TEST_F(ClipboardReceivingTest, WithAChangeWatchALocalCopyMadeDuringAPublicationIsSentWhenItEnds) {
  a_->board.offerChangeWatch(true);
  a_->clip->setOutgoing(r_, kText, true);
  pump();
  ASSERT_EQ(a_->board.watchCount(), 1u);
  auto offer = rawOffer("theirs");
  sendOffer(offer);
  sendChunk(offer, 0, offer.bytes);
  // The copy comes as the commit is verified; its report reaches the
  // coordinator only once the publication has begun.
  bool armed = true;
  a_->board.setHook([&](std::string_view call) {
    if (!armed || call == "changeCount") return;
    armed = false;
    a_->board.copyText("copied meanwhile");
  });
  rawSend(message(WireCommand::clipboardCommit, offer.manifest.id()));
  a_->board.setHook(nullptr);
  EXPECT_FALSE(armed);
  EXPECT_EQ(a_->plainText(), "copied meanwhile");
  EXPECT_EQ(rawReceived("clipboardCancel").size(), 1u);
  EXPECT_EQ(rawReceived("clipboardOffer").size(), 1u) << "sent without waiting for any poll";
}

TEST_F(ClipboardReceivingTest, ASecondOfferReplacesTheFirstAndAReusedTransferOfAnotherPeerIsRefused) {
  const auto first = rawOffer("first");
  const auto second = rawOffer("second");
  sendOffer(first);
  sendOffer(second);
  EXPECT_EQ(inspect(*a_).receiving, std::set<Uuid>{second.manifest.id()});
  EXPECT_TRUE(rawReceived("clipboardCancel").empty()) << "the older one is dropped silently";
  sendChunk(first, 0, first.bytes);
  EXPECT_EQ(rawReceived("clipboardCancel").size(), 1u);
  EXPECT_EQ(inspect(*a_).receiving, std::set<Uuid>{second.manifest.id()});
}

class ClipboardRetainedBytesTest : public ClipboardReceivingTest {
protected:
  C::Options options() override {
    C::Options options;
    options.retainedByteLimit = C::kMinimumRetainedBytes;
    return options;
  }
};

TEST_F(ClipboardRetainedBytesTest, AnOfferBeyondTheBytesHeldForOtherPeersIsRefused) {
  // R holds a maximal offer (64 MiB declared), all A keeps for incoming ones.
  const auto size = ClipboardTransferManifest::maximumRepresentationBytes;
  ClipboardTransferManifest full(Uuid::random(), r_, kText, {a_->id()},
                                 {{Uuid::random(), 0, std::string(pt::kPlainText), size, Bytes(32, 0)},
                                  {Uuid::random(), 1, std::string(pt::kPlainText), size, Bytes(32, 0)}});
  auto m = message(WireCommand::clipboardOffer, full.id());
  m.clipboardManifest = full;
  rawSend(m);
  ASSERT_EQ(rawReceived("clipboardAccept").size(), 1u);

  // One byte from B does not fit.
  a_->clip->setIncoming(b_->id(), kText);
  b_->clip->setOutgoing(a_->id(), kText, false);
  connectB();
  b_->board.copyText("y");
  b_->clip->sendCurrent(a_->id());
  pump();
  EXPECT_EQ(inspect(*a_).receiving, std::set<Uuid>{full.id()});
  EXPECT_TRUE(inspect(*b_).sending.empty()) << "B heard the cancel";
  EXPECT_EQ(a_->plainText(), "local");
  bool oversized = false;
  for (const auto& entry : a_->device.recorder.drain()) {
    oversized |= entry.event.code == DiagnosticCode::clipboardRejected && entry.peer == b_->id() &&
                 entry.event.value == static_cast<std::int64_t>(ClipboardTransferError::oversized) + 1;
  }
  EXPECT_TRUE(oversized);
}

TEST_F(ClipboardReceivingTest, IdleTransfersExpireBothWays) {
  // Incoming: admitted, then silent.
  const auto offer = rawOffer("slow");
  sendOffer(offer);
  // Outgoing: offered to R, never accepted.
  a_->clip->setOutgoing(r_, kText, false);
  a_->clip->sendCurrent(r_);
  pump();
  ASSERT_EQ(rawReceived("clipboardOffer").size(), 1u);
  auto seen = inspect(*a_);
  EXPECT_TRUE(seen.expiryTimer);
  advance(29.9, 0.1);
  EXPECT_EQ(inspect(*a_).receiving.size(), 1u);
  advance(6, 0.1);
  seen = inspect(*a_);
  EXPECT_TRUE(seen.receiving.empty());
  EXPECT_TRUE(seen.sending.empty());
  EXPECT_FALSE(seen.expiryTimer);
  EXPECT_EQ(rawReceived("clipboardCancel").size(), 2u);
  const auto codes = a_->device.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), DiagnosticCode::clipboardExpired), 2);
}

TEST_F(ClipboardReceivingTest, StopForgetsEverythingAndDiscardsQueuedWork) {
  const auto offer = rawOffer("x");
  sendOffer(offer);
  a_->clip->stop();
  pump();
  const auto seen = inspect(*a_);
  EXPECT_TRUE(seen.receiving.empty());
  EXPECT_EQ(seen.intakeCount, 0);
  EXPECT_FALSE(seen.expiryTimer);
}

}  // namespace
}  // namespace quandrel::testing
