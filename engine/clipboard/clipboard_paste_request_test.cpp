// Paste requests: the clipboard pushed to a paste-only peer before a paste
// goes on, answered once, within 5 s.

#include <gtest/gtest.h>

#include "engine/clipboard/clipboard_coordinator_test_fixture.h"

namespace quandrel::testing {
namespace {


class ClipboardPasteTest : public ClipboardTest {
protected:
  void prepare(ClipboardSide& side, const Uuid& peer) {
    side.clip->preparePaste(peer, [this](bool ready) { answers_.push_back(ready); });
  }

  std::vector<bool> answers_;
};

TEST_F(ClipboardPasteTest, APasteWaitsUntilThePeerPublishedTheClipboard) {
  makeSides();
  a_->clip->setOutgoing(b_->id(), kText, false);
  b_->clip->setIncoming(a_->id(), kText);
  connectB();
  a_->board.copyText("to paste");
  advance(1);
  EXPECT_EQ(b_->board.writeCount(), 0) << "paste-only: not on the copy";
  prepare(*a_, b_->id());
  pump();
  EXPECT_EQ(answers_, std::vector<bool>{true});
  EXPECT_EQ(b_->plainText(), "to paste");
}

TEST_F(ClipboardPasteTest, TheSendForAPasteStartsAgainWhenTheClipboardChangesDuringItsCapture) {
  makeSides();
  a_->clip->setOutgoing(b_->id(), kText, false);
  b_->clip->setIncoming(a_->id(), kText);
  connectB();
  a_->board.copyText("older");
  bool changed = false;
  a_->board.setHook([&](std::string_view call) {
    if (call != "itemCount" || changed) return;
    changed = true;
    a_->board.copyText("newer");
  });
  prepare(*a_, b_->id());
  pump();
  EXPECT_TRUE(changed);
  EXPECT_EQ(answers_, std::vector<bool>{true}) << "not left to fail by time-out";
  EXPECT_EQ(b_->plainText(), "newer");
}

TEST_F(ClipboardPasteTest, ImmediateAnswers) {
  makeSides();
  a_->clip->setOutgoing(b_->id(), kText, false);
  b_->clip->setIncoming(a_->id(), kText);
  prepare(*a_, b_->id());  // lane not ready
  pump();
  connectB();
  prepare(*a_, Uuid::random());  // no kinds for that peer
  pump();
  EXPECT_EQ(answers_, (std::vector<bool>{false, false}));
  // Nothing that may go: the paste goes on at once, nothing is retried.
  a_->board.copy({{{"public.unknown", Bytes{1}}}});
  prepare(*a_, b_->id());
  pump();
  EXPECT_EQ(answers_, (std::vector<bool>{false, false, true}));
  advance(1);
  EXPECT_EQ(b_->board.writeCount(), 0);
}

TEST_F(ClipboardPasteTest, WithoutReadyThePasteFailsAfterFiveSecondsAndItsTransferIsCancelled) {
  makeSides();
  connectRaw();
  const Uuid r = raw_->identity->id();
  a_->clip->setOutgoing(r, kText, false);
  a_->board.copyText("x");
  prepare(*a_, r);
  pump();
  const auto offers = rawReceived("clipboardOffer");
  ASSERT_EQ(offers.size(), 1u);
  // A ready for another transfer changes nothing.
  rawSend(message(WireCommand::clipboardReady, Uuid::random()));
  advance(4.9, 0.1);
  EXPECT_TRUE(answers_.empty());
  advance(0.2, 0.1);
  EXPECT_EQ(answers_, std::vector<bool>{false});
  const auto cancels = rawReceived("clipboardCancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].transfer, offers[0].transfer);
  EXPECT_TRUE(inspect(*a_).sending.empty());
}

TEST_F(ClipboardPasteTest, EveryOtherEndAnswersFalseOnce) {
  makeSides();
  connectRaw();
  const Uuid r = raw_->identity->id();
  a_->clip->setOutgoing(r, kText, false);
  a_->board.copyText("x");

  // A second request fails the first.
  prepare(*a_, r);
  prepare(*a_, r);
  pump();
  EXPECT_EQ(answers_, std::vector<bool>{false});
  // The peer accepts the second one's transfer and reports it ready.
  const auto offers = rawReceived("clipboardOffer");
  rawSend(message(WireCommand::clipboardReady, *offers.back().transfer));
  EXPECT_EQ(answers_, (std::vector<bool>{false, true}));

  // The lane closes.
  prepare(*a_, r);
  pump();
  rawLane_->stop();
  pump();
  EXPECT_EQ(answers_, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(a_->disconnected, std::vector<Uuid>{r});

  // Stop answers false and sends nothing.
  connectRaw();
  a_->clip->setOutgoing(r, kText, false);
  prepare(*a_, r);
  pump();
  const auto cancelsBefore = rawReceived("clipboardCancel").size();
  a_->clip->stop();
  pump();
  EXPECT_EQ(answers_, (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(rawReceived("clipboardCancel").size(), cancelsBefore);
  advance(6, 0.1);
  EXPECT_EQ(answers_.size(), 4u) << "the 5 s limit finds nothing more to answer";
}

}  // namespace
}  // namespace quandrel::testing
