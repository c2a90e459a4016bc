// The offering side of the paste engine against a scripted pasting peer.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "engine/paste/demand_file_transfer.h"
#include "engine/paste/paste_engine_test_support.h"

namespace quandrel {
namespace {

using testing::TempTree;

class OfferingTest : public ::testing::Test {
public:
  OfferingTest() {
    permissions.connect(peer, epoch);
    engine = DemandFileTransfer::make(
        paste.engineQueue(), paste.loop, paste.recorder,
        [this](const Uuid& to, WireMessage m, std::function<void(bool)> done) {
          log.add(to, m);
          {
            std::lock_guard lock(laneMutex);
            if (holdLane) {
              held.push_back(std::move(done));
              return;
            }
          }
          if (done) done(true);
        },
        permissions.allowed(), permissions.canSend());
    reports.attach(*engine);
    tree.file("src/album/photo.jpg", std::string(70000, 'p'));
    tree.folder("src/album/sub");
    tree.file("src/album/sub/deep.txt", "deep");
    tree.file("src/note.txt", "note");
  }
  ~OfferingTest() override { engine.reset(); }

  // Makes the lane take every message held so far and, unless `keepHolding`,
  // the later ones at once.
  void releaseLane(bool keepHolding) {
    std::vector<std::function<void(bool)>> taken;
    {
      std::lock_guard lock(laneMutex);
      taken.swap(held);
      holdLane = keepHolding;
    }
    for (auto& done : taken)
      if (done) done(true);
  }
  void holdTheLane() {
    std::lock_guard lock(laneMutex);
    holdLane = true;
  }
  std::size_t streamed() const { return log.count("pasteEntry") + log.count("pasteChunk") + log.count("pasteEnd"); }

  void deliver(WireMessage m, std::optional<Uuid> from = std::nullopt) {
    if (!m.epoch) m.epoch = epoch;
    const Uuid sender = from.value_or(peer);
    paste.loop.async([this, sender, m = std::move(m)]() mutable { engine->receive(sender, std::move(m)); });
    paste.drain();
  }
  // Offers `relative` items to the peer and returns the offer id.
  Uuid offer(std::vector<std::string> relative = {"src/album", "src/note.txt"}) {
    engine->allowSending(peer, true);
    std::vector<std::string> urls;
    for (const auto& r : relative) urls.push_back(tree.url(r));
    engine->advertise(urls, peer, std::nullopt);
    paste.drain();
    const auto offers = log.ofKind("pasteOffer");
    return offers.empty() ? Uuid{} : *offers.back().message.transfer;
  }
  Uuid request(const Uuid& offerId, bool decisions) {
    const Uuid transfer = Uuid::random();
    WireMessage m(WireCommand::pasteRequest);
    m.transfer = transfer;
    m.entry = offerId;
    if (decisions) m.filePasteVersion = 2;
    deliver(std::move(m));
    return transfer;
  }
  void decide(const Uuid& transfer, const Uuid& entry, std::string word) {
    WireMessage m(WireCommand::pasteEntryReply);
    m.transfer = transfer;
    m.entry = entry;
    m.fileEntryDecision = std::move(word);
    deliver(std::move(m));
  }
  void simple(WireCommand kind, const Uuid& transfer) {
    WireMessage m(kind);
    m.transfer = transfer;
    deliver(std::move(m));
  }
  bool pumpUntilSent(std::string_view kind, std::size_t count = 1) {
    return paste.pumpUntil([&] { return log.count(kind) >= count; });
  }
  // The last announced entry.
  TransferEntry lastEntry() const { return *log.ofKind("pasteEntry").back().message.fileEntry; }
  std::vector<std::string> entryPaths() const {
    std::vector<std::string> paths;
    for (const auto& m : log.ofKind("pasteEntry")) {
      std::string joined;
      for (const auto& c : m.message.fileEntry->path) joined += (joined.empty() ? "" : "/") + c;
      paths.push_back(joined);
    }
    return paths;
  }
  std::vector<std::string> cancelWords() const {
    std::vector<std::string> words;
    for (const auto& m : log.ofKind("pasteCancel")) words.push_back(m.message.fileFailure ? *m.message.fileFailure : "-");
    return words;
  }

  testing::PasteLoop paste;
  testing::PastePermissions permissions;
  testing::SentLog log;
  // A lane that holds its completions: messages are handed over but not yet taken.
  std::mutex laneMutex;
  bool holdLane = false;
  std::vector<std::function<void(bool)>> held;
  testing::PasteReports reports;
  TempTree tree;
  Uuid peer = Uuid::random();
  Uuid epoch = Uuid::random();
  std::shared_ptr<DemandFileTransfer> engine;
};

TEST_F(OfferingTest, AdvertiseOffersNamesOrWithdrawsTheOffer) {
  engine->advertise({tree.url("src/note.txt")}, peer, std::nullopt);
  paste.drain();
  EXPECT_TRUE(log.all().empty()) << "a peer that may not pull gets nothing";

  engine->allowSending(peer, true);
  std::vector<std::string> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back(tree.url("src/item-" + std::to_string(i)));
  engine->advertise(seventeen, peer, ClipboardSourceRevision{Uuid::random(), 7});
  paste.drain();
  ASSERT_EQ(log.count("pasteOffer"), 1u);
  const auto sent = log.ofKind("pasteOffer")[0].message;
  EXPECT_EQ(sent.fileNames->size(), 16u);
  EXPECT_EQ(sent.offset, 17u);
  EXPECT_TRUE(sent.clipboardSourceRevision);

  // Items that cannot be offered are left out by name, with why; the others
  // are offered all the same.
  log.clear();
  engine->advertise({tree.url("src/Report"), tree.url("src/x:y"), tree.url("src/report"),
                     "https://example.invalid/a%20b", tree.url("src/note.txt")},
                    peer, std::nullopt, true);
  paste.drain();
  ASSERT_EQ(log.count("pasteOffer"), 1u);
  const auto partial = log.ofKind("pasteOffer")[0].message;
  EXPECT_EQ(*partial.fileNames, (std::vector<std::string>{"Report", "note.txt"}));
  EXPECT_EQ(partial.offset, 2u);
  EXPECT_EQ(*partial.fileLeftOut,
            (std::vector<PasteLeftOut>{{"x:y", "unusableName"}, {"report", "sameName"}, {"a b", "notLocal"}}));
  EXPECT_EQ(partial.fileCut, true);

  // A selection of which nothing can be offered replaces the old offer with nothing.
  struct Case {
    const char* label;
    std::vector<std::string> urls;
  };
  const Case withdrawn[] = {
      {"empty", {}},
      {"513 items", std::vector<std::string>(513, tree.url("src/note.txt"))},
      {"dot-dot", {tree.url("src") + "/.."}},
      {"colon", {tree.url("src/x:y")}},
      {"not a file URL", {"https://example.invalid/a"}},
      {"another computer's file", {"file://elsewhere/home/u/a"}},
  };
  for (const auto& c : withdrawn) {
    offer();
    const Uuid old = *log.ofKind("pasteOffer").back().message.transfer;
    log.clear();
    engine->advertise(c.urls, peer, std::nullopt);
    paste.drain();
    EXPECT_EQ(log.kinds(), std::vector<std::string>{"pasteClear"}) << c.label;
    request(old, false);
    EXPECT_EQ(cancelWords(), std::vector<std::string>{"cancelled"}) << c.label << ": the old offer is gone";
  }

  log.clear();
  {
    std::lock_guard lock(permissions.mutex);
    permissions.epochs.erase(peer);
  }
  engine->advertise({tree.url("src/note.txt")}, peer, std::nullopt);
  paste.drain();
  EXPECT_TRUE(log.all().empty()) << "nothing to a peer without a connection";
}

TEST_F(OfferingTest, StopAllowingAlwaysClears) {
  engine->allowSending(peer, true);
  paste.drain();
  EXPECT_TRUE(log.all().empty());
  engine->allowSending(peer, false);
  paste.drain();
  EXPECT_EQ(log.kinds(), std::vector<std::string>{"pasteClear"});
}

TEST_F(OfferingTest, StreamsWithoutDecisionsAndFailsWithoutCompletion) {
  const Uuid transfer = request(offer(), false);
  ASSERT_TRUE(pumpUntilSent("pasteCommit"));
  EXPECT_EQ(log.count("pasteEntry"), 5u);
  EXPECT_EQ(log.count("pasteChunk"), 5u);  // 3 pieces of the photo, 1 of each small file
  EXPECT_EQ(log.count("pasteEnd"), 3u);
  EXPECT_EQ(log.count("pasteEntryReply"), 0u);
  EXPECT_EQ(entryPaths().front(), "album");
  EXPECT_EQ(entryPaths().back(), "note.txt");
  for (const auto& m : log.all()) {
    EXPECT_FALSE(m.message.filePasteVersion);
    if (m.message.fileTotalBytes) {
      EXPECT_EQ(*m.message.fileTotalBytes, 70008u);
    }
  }
  paste.advance(30);
  EXPECT_EQ(cancelWords(), std::vector<std::string>{"unavailable"}) << "no \"pasteComplete\" within 30 s";

  log.clear();
  const Uuid completed = request(offer(), false);
  ASSERT_TRUE(pumpUntilSent("pasteCommit"));
  simple(WireCommand::pasteComplete, completed);
  paste.advance(30);
  EXPECT_TRUE(log.ofKind("pasteCancel").empty());
  (void)transfer;
}

// A stream keeps a few messages in the lane (no more than the lane's bound
// allows) and goes on as the lane takes them; a lane that takes nothing for
// 15 s fails it.
TEST_F(OfferingTest, AFewMessagesWaitInTheLaneAndAStalledLaneFailsTheStream) {
  tree.file("src/big.bin", std::string(20 * 32768, 'b'));
  holdTheLane();
  request(offer({"src/big.bin"}), false);
  ASSERT_TRUE(pumpUntilSent("pasteChunk", 3));
  paste.drain();
  EXPECT_EQ(streamed(), 4u) << "the entry and three pieces, then the stream waits";
  releaseLane(true);
  ASSERT_TRUE(paste.pumpUntil([&] { return streamed() >= 8; }));
  releaseLane(false);
  ASSERT_TRUE(pumpUntilSent("pasteCommit"));
  EXPECT_EQ(log.count("pasteChunk"), 20u);
  EXPECT_TRUE(log.ofKind("pasteCancel").empty());

  log.clear();
  holdTheLane();
  request(offer({"src/big.bin"}), false);
  ASSERT_TRUE(pumpUntilSent("pasteChunk", 3));
  paste.advance(14.9);
  EXPECT_TRUE(log.ofKind("pasteCancel").empty());
  paste.advance(0.1);
  ASSERT_TRUE(pumpUntilSent("pasteCancel"));
  EXPECT_EQ(cancelWords(), std::vector<std::string>{"unavailable"});
  EXPECT_LE(log.count("pasteChunk"), 3u);
  releaseLane(false);
}

// Streams to one lane share its bound: two pulls at once still keep no more
// than four messages on their way.
TEST_F(OfferingTest, StreamsShareTheLanesBound) {
  tree.file("src/big.bin", std::string(20 * 32768, 'b'));
  const Uuid offerId = offer({"src/big.bin"});
  holdTheLane();
  request(offerId, false);
  request(offerId, false);
  ASSERT_TRUE(paste.pumpUntil([&] { return streamed() >= 4; }));
  paste.drain();
  EXPECT_EQ(streamed(), 4u);
  releaseLane(false);
  ASSERT_TRUE(pumpUntilSent("pasteCommit", 2));
  EXPECT_EQ(log.count("pasteChunk"), 40u);
}

TEST_F(OfferingTest, DecisionsSteerTheStream) {
  const Uuid transfer = request(offer(), true);
  ASSERT_TRUE(pumpUntilSent("pasteEntry"));
  EXPECT_EQ(lastEntry().path, std::vector<std::string>{"album"});
  EXPECT_EQ(log.ofKind("pasteEntry")[0].message.filePasteVersion, 2);
  decide(transfer, lastEntry().id, "maybe");  // not a decision word: dropped
  decide(transfer, Uuid::random(), "copy");   // another entry: dropped
  decide(transfer, lastEntry().id, "skip");
  ASSERT_TRUE(pumpUntilSent("pasteEntry", 2));
  EXPECT_EQ(lastEntry().path, std::vector<std::string>{"note.txt"}) << "nothing inside a skipped folder";
  decide(transfer, lastEntry().id, "wait");
  paste.advance(120);
  EXPECT_TRUE(log.ofKind("pasteCancel").empty()) << "\"wait\" lifts the time limit";
  decide(transfer, lastEntry().id, "copy");
  ASSERT_TRUE(pumpUntilSent("pasteCommit"));
  EXPECT_EQ(log.count("pasteChunk"), 1u);
  const auto received = paste.events(DiagnosticCode::fileDecisionReceived);
  ASSERT_EQ(received.size(), 2u) << "a lone skip records nothing; wait and the word after it do";
  EXPECT_EQ(received[0].event.value, 0);
  EXPECT_EQ(received[1].event.value, 1);
}

TEST_F(OfferingTest, UnansweredEntryFailsAfterThirtySeconds) {
  request(offer(), true);
  ASSERT_TRUE(pumpUntilSent("pasteEntry"));
  paste.advance(29);
  EXPECT_TRUE(log.ofKind("pasteCancel").empty());
  paste.advance(1);
  ASSERT_TRUE(pumpUntilSent("pasteCancel"));
  EXPECT_EQ(cancelWords(), std::vector<std::string>{"unavailable"});
}

// The decision time runs from each entry's own announcement: an entry
// announced 20 s into the stream still has its full 30 s.
TEST_F(OfferingTest, EachEntryHasItsOwnDecisionTime) {
  const Uuid transfer = request(offer(), true);
  ASSERT_TRUE(pumpUntilSent("pasteEntry"));
  paste.advance(20);
  decide(transfer, lastEntry().id, "skip");
  ASSERT_TRUE(pumpUntilSent("pasteEntry", 2));
  paste.advance(29);
  EXPECT_TRUE(log.ofKind("pasteCancel").empty());
  paste.advance(1);
  ASSERT_TRUE(pumpUntilSent("pasteCancel"));
  EXPECT_EQ(cancelWords(), std::vector<std::string>{"unavailable"});
}

TEST_F(OfferingTest, RequestsAreCheckedAndADuplicateLeavesTheRunningSendAlone) {
  const Uuid offerId = offer();
  request(Uuid::random(), false);
  EXPECT_EQ(cancelWords(), std::vector<std::string>{"cancelled"}) << "an offer id that is not current";

  log.clear();
  std::vector<Uuid> running;
  for (int i = 0; i < 4; ++i) running.push_back(request(offerId, true));
  ASSERT_TRUE(pumpUntilSent("pasteEntry", 4));
  request(offerId, true);
  EXPECT_EQ(cancelWords(), std::vector<std::string>{"cancelled"}) << "a fifth send";

  // The entries announced so far for the first send.
  const auto entriesOf = [&](const Uuid& transfer) {
    std::vector<TransferEntry> found;
    for (const auto& m : log.ofKind("pasteEntry"))
      if (m.message.transfer == transfer) found.push_back(*m.message.fileEntry);
    return found;
  };
  const auto first = entriesOf(running[0]);
  ASSERT_EQ(first.size(), 1u);

  WireMessage duplicate(WireCommand::pasteRequest);
  duplicate.transfer = running[0];
  duplicate.entry = offerId;
  duplicate.filePasteVersion = 2;
  deliver(duplicate);
  EXPECT_EQ(log.count("pasteCancel"), 1u) << "the duplicate is not answered with a cancel of its own pull";
  const Uuid other = Uuid::random();
  permissions.connect(other, epoch);
  deliver(duplicate, other);
  ASSERT_EQ(log.count("pasteCancel"), 2u) << "another peer naming the running transfer is refused";
  EXPECT_EQ(log.ofKind("pasteCancel").back().to, other);

  // The running send goes on: skipping both of its items lets it commit.
  decide(running[0], first[0].id, "skip");
  ASSERT_TRUE(paste.pumpUntil([&] { return entriesOf(running[0]).size() == 2; }));
  decide(running[0], entriesOf(running[0])[1].id, "skip");
  ASSERT_TRUE(pumpUntilSent("pasteCommit"));
  EXPECT_EQ(log.ofKind("pasteCommit")[0].message.transfer, running[0]);
}

TEST_F(OfferingTest, PeerCancelEndsAWaitingStreamQuietlyWhileWithdrawalTellsThePeer) {
  const Uuid offerId = offer();
  const Uuid cancelled = request(offerId, true);
  ASSERT_TRUE(pumpUntilSent("pasteEntry"));
  WireMessage cancel(WireCommand::pasteCancel);
  cancel.transfer = cancelled;
  cancel.fileFailure = "cancelled";
  deliver(cancel);
  paste.advance(0.5);  // the stream re-checks and stops
  paste.pumpUntil([&] { return paste.loop.pendingCount() == 0; });
  paste.advance(30);
  EXPECT_TRUE(log.ofKind("pasteCancel").empty()) << "a received cancel is never answered";

  const Uuid withdrawn = request(offerId, true);
  ASSERT_TRUE(pumpUntilSent("pasteEntry", 2));
  engine->allowSending(peer, false);
  paste.drain();
  ASSERT_TRUE(pumpUntilSent("pasteCancel"));
  EXPECT_EQ(log.ofKind("pasteCancel")[0].message.transfer, withdrawn);
  EXPECT_EQ(cancelWords(), std::vector<std::string>{"cancelled"});
}

TEST_F(OfferingTest, ReleasingTheEngineStopsWaitingStreams) {
  request(offer(), true);
  ASSERT_TRUE(pumpUntilSent("pasteEntry"));
  engine.reset();  // must not wait for the decision
  SUCCEED();
}

}  // namespace
}  // namespace quandrel
