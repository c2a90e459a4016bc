#include "engine/clipboard/clipboard_transfer_coordinator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/clipboard/clipboard_coordinator_test_fixture.h"
#include "engine/clipboard/clipboard_publication.h"

namespace quandrel::testing {
namespace {

using C = ClipboardTransferCoordinator;

bool contains(const std::vector<DiagnosticCode>& codes, DiagnosticCode code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST_F(ClipboardTest, AContinuousCopyArrivesStampedAndIsNeverSentBack) {
  makeSides();
  for (auto* side : {a_.get(), b_.get()}) {
    const Uuid other = side == a_.get() ? b_->id() : a_->id();
    side->clip->setOutgoing(other, kText, true);
    side->clip->setIncoming(other, kText);
  }
  connectB();
  EXPECT_EQ(a_->connected, std::vector<Uuid>{b_->id()});
  a_->board.copyText("hello");
  advance(0.5);

  EXPECT_EQ(b_->plainText(), "hello");
  {
    const auto locked = b_->access.lock();
    const auto stamp = ClipboardPublication::source(locked);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->peer, a_->id());
    EXPECT_EQ(stamp->revision.session, a_->access.session());
  }
  EXPECT_EQ(b_->published, (std::vector<std::pair<Uuid, Kinds>>{{a_->id(), kText}}));
  EXPECT_EQ(b_->statuses, std::vector{ClipboardStatus::received});
  EXPECT_EQ(a_->statuses, std::vector{ClipboardStatus::shared});

  // B's publication is not a local change there: nothing comes back.
  advance(2);
  EXPECT_EQ(a_->board.writeCount(), 0);
  EXPECT_EQ(b_->board.writeCount(), 1);
  const auto seen = inspect(*a_);
  EXPECT_TRUE(seen.sending.empty());
  EXPECT_TRUE(seen.pendingRevisions.empty()) << "confirmed by the ready";
  EXPECT_FALSE(seen.expiryTimer);
  EXPECT_TRUE(seen.monitor);
  const auto codesA = a_->device.codes();
  for (auto code : {DiagnosticCode::clipboardObserved, DiagnosticCode::clipboardSnapshot,
                    DiagnosticCode::clipboardOffered, DiagnosticCode::clipboardSending, DiagnosticCode::clipboardReady})
    EXPECT_TRUE(contains(codesA, code)) << static_cast<int>(code);
  const auto codesB = b_->device.codes();
  for (auto code : {DiagnosticCode::clipboardAccepted, DiagnosticCode::clipboardCommitted,
                    DiagnosticCode::clipboardPublished})
    EXPECT_TRUE(contains(codesB, code)) << static_cast<int>(code);
}

// Where the pasteboard reports its changes, a copy leaves at once, and the
// peer's publication (reported there too) is not sent back.
TEST_F(ClipboardTest, WithAChangeWatchACopyIsSentAtOnceAndNeverComesBack) {
  makeSides();
  for (auto* side : {a_.get(), b_.get()}) {
    const Uuid other = side == a_.get() ? b_->id() : a_->id();
    side->board.offerChangeWatch(true);
    side->clip->setOutgoing(other, kText, true);
    side->clip->setIncoming(other, kText);
  }
  connectB();
  a_->board.copyText("hello");
  pump();  // no time passes
  EXPECT_EQ(b_->plainText(), "hello");
  EXPECT_EQ(b_->board.watchCount(), 1u);
  advance(2);
  EXPECT_EQ(a_->board.writeCount(), 0);
  EXPECT_EQ(b_->board.writeCount(), 1);
  const auto seen = inspect(*a_);
  EXPECT_FALSE(seen.expiryTimer);
  EXPECT_TRUE(seen.sending.empty());
}

TEST_F(ClipboardTest, AnImageLargerThanOneChunkArrivesIntact) {
  makeSides();
  a_->clip->setOutgoing(b_->id(), {ClipboardKind::image}, true);
  b_->clip->setIncoming(a_->id(), {ClipboardKind::image, ClipboardKind::text});
  connectB();
  Bytes png(300000);
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(i * 31 + 7);
  a_->board.copy({{{std::string(pt::kPng), png}}});
  advance(0.5);
  EXPECT_EQ(b_->board.firstData(pt::kPng), png);
  EXPECT_TRUE(contains(a_->device.codes(), DiagnosticCode::clipboardImageSnapshot));
}

TEST_F(ClipboardTest, ChunksGoOutInOrderThenTheCommit) {
  makeSides();
  connectRaw();
  a_->clip->setOutgoing(raw_->identity->id(), kText, false);
  pump();
  a_->board.copyText(std::string(70000, 'x'));
  advance(1);
  EXPECT_TRUE(rawReceived("clipboardOffer").empty()) << "paste-only: nothing on a copy";
  a_->clip->sendCurrent(raw_->identity->id());
  pump();
  const auto offers = rawReceived("clipboardOffer");
  ASSERT_EQ(offers.size(), 1u);
  const Uuid transfer = *offers[0].transfer;
  EXPECT_TRUE(inspect(*a_).pendingRevisions.empty()) << "a manual send to a paste-only peer leaves none";
  rawSend(message(WireCommand::clipboardAccept, transfer));
  const auto chunks = rawReceived("clipboardChunk");
  std::vector<std::pair<std::uint64_t, std::size_t>> layout;
  for (const auto& chunk : chunks) layout.emplace_back(*chunk.offset, chunk.data->size());
  EXPECT_EQ(layout, (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 32768}, {32768, 32768}, {65536, 4464}}));
  ASSERT_EQ(rawReceived("clipboardCommit").size(), 1u);
  rawSend(message(WireCommand::clipboardAccept, transfer));
  EXPECT_EQ(rawReceived("clipboardChunk").size(), 3u) << "a repeated accept is ignored";
  rawSend(message(WireCommand::clipboardReady, transfer));
  rawSend(message(WireCommand::clipboardReady, transfer));
  EXPECT_EQ(a_->statuses, std::vector{ClipboardStatus::shared}) << "one ready completes it once";
  EXPECT_TRUE(inspect(*a_).sending.empty());
}

// A large copy does not wait for each chunk's write before handing over the
// next: a few are on their way at once, the rest follow as writes complete.
TEST_F(ClipboardTest, SeveralChunksAreOnTheirWayBeforeTheFirstIsWritten) {
  makeSides();
  connectRaw();
  a_->clip->setOutgoing(raw_->identity->id(), kText, false);
  pump();
  a_->board.copyText(std::string(10 * ClipboardTransferCoordinator::kChunkBytes, 'x'));
  a_->clip->sendCurrent(raw_->identity->id());
  pump();
  const auto offers = rawReceived("clipboardOffer");
  ASSERT_EQ(offers.size(), 1u);
  for (const auto& connection : a_->device.network.connections()) connection->holdSends(true);
  rawSend(message(WireCommand::clipboardAccept, *offers[0].transfer));
  std::size_t held = 0;
  for (const auto& connection : a_->device.network.connections()) held += connection->heldSendCount();
  EXPECT_GT(held, 1u) << "one chunk at a time";
  EXPECT_LE(held, ClipboardTransferCoordinator::kChunksInFlight);
  for (const auto& connection : a_->device.network.connections()) {
    connection->holdSends(false);
    connection->completeHeldSends();
  }
  pump();
  EXPECT_EQ(rawReceived("clipboardChunk").size(), 10u);
  EXPECT_EQ(rawReceived("clipboardCommit").size(), 1u);
}

TEST_F(ClipboardTest, ANewCopyReplacesTheTransferStillInFlight) {
  makeSides();
  connectRaw();
  a_->clip->setOutgoing(raw_->identity->id(), kText, true);
  advance(0.3);
  a_->board.copyText("first");
  advance(0.3);
  a_->board.copyText("second");
  advance(0.3);
  const auto offers = rawReceived("clipboardOffer");
  ASSERT_EQ(offers.size(), 2u);
  const auto cancels = rawReceived("clipboardCancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].transfer, offers[0].transfer);
  EXPECT_EQ(inspect(*a_).sending, std::set<Uuid>{*offers[1].transfer});
  // An accept for the replaced transfer is refused.
  rawSend(message(WireCommand::clipboardAccept, *offers[0].transfer));
  EXPECT_EQ(rawReceived("clipboardCancel").size(), 2u);
  EXPECT_TRUE(rawReceived("clipboardChunk").empty());
}

TEST_F(ClipboardTest, AChangeHeldBackForAPeerIsSentWhenItsLaneBecomesReady) {
  makeSides();
  a_->clip->setOutgoing(b_->id(), kText, true);
  b_->clip->setIncoming(a_->id(), kText);
  a_->clip->start();
  advance(0.3);
  a_->board.copyText("early");
  advance(0.3);
  const auto pending = inspect(*a_).pendingRevisions;
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending.at(b_->id()), a_->board.changeCount());
  connectB();
  advance(0.5);
  EXPECT_EQ(b_->plainText(), "early");

  // Lane loss: state of the peer goes, onDisconnected once, settings stay.
  b_->clip->stop();
  pump();
  EXPECT_EQ(a_->disconnected, std::vector<Uuid>{b_->id()});
  a_->board.copyText("while away");
  advance(0.5);
  EXPECT_EQ(inspect(*a_).pendingRevisions.size(), 1u);
}

// A peer's copy read together with its hello: each message follows the
// lane's ready report on the coordinator's queue (so its connection's epoch
// is known), and the copy is accepted, collected and published without a
// turn of this machine's main queue (its window thread).
TEST_F(ClipboardTest, ACopyRightBehindTheHelloIsPublishedWithoutTheMainQueue) {
  makeSides();
  a_->clip->start();
  a_->clip->setIncoming(raw_->identity->id(), kText);
  pump();
  auto raw = dialRaw(*raw_, net::Endpoint{address(1), kPort});
  const Uuid epoch = Uuid::random();
  const auto offer = rawOffer("from the peer");
  WireMessage offered = message(WireCommand::clipboardOffer, offer.manifest.id());
  offered.clipboardManifest = offer.manifest;
  WireMessage chunk = message(WireCommand::clipboardChunk, offer.manifest.id());
  chunk.clipboardRepresentation = offer.representation;
  chunk.offset = 0;
  chunk.data = offer.bytes;
  Bytes all = frame(WireMessage("hello", epoch));
  for (WireMessage m : {offered, chunk, message(WireCommand::clipboardCommit, offer.manifest.id())}) {
    m.epoch = epoch;
    const Bytes framed = frame(m);
    all.insert(all.end(), framed.begin(), framed.end());
  }
  raw->send(std::move(all), [](std::optional<NetworkError>) {});
  for (int round = 0; round < 100; ++round) {
    raw_->drainOnce();
    a_->device.pathQueue.drain();
    a_->device.laneQueue.drain();
  }
  EXPECT_EQ(a_->plainText(), "from the peer");
  EXPECT_TRUE(a_->connected.empty()) << "the main queue ran";
  pump();
  EXPECT_EQ(a_->connected, std::vector<Uuid>{raw_->identity->id()});
}

// A change whose transfer a lost connection cut short is still owed to the
// peer: it goes out again once the lane is ready again.
TEST_F(ClipboardTest, AChangeCutShortByALostConnectionIsSentAgainWhenTheLaneIsBack) {
  makeSides();
  connectRaw();
  a_->clip->setOutgoing(raw_->identity->id(), kText, true);
  advance(0.3);
  a_->board.copyText("owed");
  advance(0.3);
  ASSERT_EQ(rawReceived("clipboardOffer").size(), 1u);
  bool stopped = false;
  rawLane_->stop([&stopped] { stopped = true; });
  pump();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(a_->disconnected, std::vector<Uuid>{raw_->identity->id()});
  EXPECT_TRUE(inspect(*a_).sending.empty());

  connectRaw();
  advance(0.5);
  const auto offers = rawReceived("clipboardOffer");
  ASSERT_EQ(offers.size(), 2u) << "the owed change again";
  EXPECT_NE(offers[1].transfer, offers[0].transfer);
}

// A chunk whose write the lane never confirms ends the transfer after 8 s,
// long before the 30 s an idle transfer gets: expired at the second timer
// firing (10 s).
TEST_F(ClipboardTest, AnUnconfirmedWriteEndsTheTransferAfterEightSeconds) {
  makeSides();
  connectRaw();
  a_->clip->setOutgoing(raw_->identity->id(), kText, false);
  pump();
  a_->board.copyText("stuck");
  a_->clip->sendCurrent(raw_->identity->id());
  pump();
  const auto offers = rawReceived("clipboardOffer");
  ASSERT_EQ(offers.size(), 1u);
  for (const auto& connection : a_->device.network.connections()) connection->holdSends(true);
  rawSend(message(WireCommand::clipboardAccept, *offers[0].transfer));
  ASSERT_EQ(inspect(*a_).sending.size(), 1u);
  advance(5.1);
  EXPECT_EQ(inspect(*a_).sending.size(), 1u) << "not yet at the first firing";
  advance(5);
  EXPECT_TRUE(inspect(*a_).sending.empty());
  EXPECT_TRUE(contains(a_->device.codes(), DiagnosticCode::clipboardExpired));
}

TEST_F(ClipboardTest, EmptyOrUnsupportedClipboardIsRetriedThenDroppedWithoutStatus) {
  makeSides();
  connectRaw();
  a_->clip->setOutgoing(raw_->identity->id(), kText, true);
  advance(0.3);
  a_->board.copy({{{"public.unknown", Bytes{1}}}});
  advance(2);
  EXPECT_TRUE(rawReceived("clipboardOffer").empty());
  EXPECT_TRUE(a_->statuses.empty());
  const auto codes = a_->device.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), DiagnosticCode::clipboardUnavailable), 1);

  // Too large: the status says so.
  a_->board.copyText(std::string(C::kMinimumRetainedBytes / 2 + 1, 'x'));
  advance(2);
  EXPECT_EQ(a_->statuses, std::vector{ClipboardStatus::unsupported});
  EXPECT_TRUE(rawReceived("clipboardOffer").empty());
}

TEST_F(ClipboardTest, SettingsChanges) {
  makeSides();
  connectRaw();
  const Uuid r = raw_->identity->id();
  a_->clip->setOutgoing(r, {ClipboardKind::files}, true);
  a_->clip->sendCurrent(r);
  pump();
  EXPECT_EQ(a_->statuses, std::vector{ClipboardStatus::sharingOff}) << "files alone: nothing to send";
  EXPECT_FALSE(inspect(*a_).monitor);

  a_->clip->setOutgoing(r, kText, false);
  a_->board.copyText("x");
  std::vector<bool> answers;
  a_->clip->preparePaste(r, [&](bool ok) { answers.push_back(ok); });
  pump();
  ASSERT_EQ(rawReceived("clipboardOffer").size(), 1u);
  a_->clip->setOutgoing(r, kText, false);  // unchanged: the paste keeps waiting
  pump();
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(rawReceived("clipboardCancel").empty());
  a_->clip->setOutgoing(r, kText, true);  // changed: the paste fails, its transfer is cancelled
  pump();
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(rawReceived("clipboardCancel").size(), 1u);
  EXPECT_TRUE(inspect(*a_).sending.empty());
}

}  // namespace
}  // namespace quandrel::testing
