// The pasting side of the paste engine against a scripted offering peer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "engine/paste/demand_file_transfer.h"
#include "engine/paste/paste_engine_test_support.h"
#include "engine/paste/paste_test_support.h"
#include "runtime/sha256.h"

namespace quandrel {
namespace {

using Phase = FileTransferProgress::Phase;
using Kind = TransferEntry::Kind;
using testing::bytesOf;
using testing::TempTree;

using testing::kInterruptedMessage;
constexpr FileTransferText kCancelled = FileTransferText::pasteCancelled;

WireMessage message(WireCommand kind, const Uuid& transfer) {
  WireMessage m(kind);
  m.transfer = transfer;
  return m;
}

class PullingTest : public ::testing::Test {
public:
  PullingTest() {
    permissions.connect(peer, epoch);
    makeEngine();
    tree.folder("dest");
    tree.folder("outside");
  }
  // (Re)makes the engine, its pulls recording their files in `partialRecords`.
  void makeEngine(std::filesystem::path partialRecords = {}) {
    engine.reset();
    engine = DemandFileTransfer::make(
        paste.engineQueue(), paste.loop, paste.recorder,
        [this](const Uuid& to, WireMessage m, std::function<void(bool)> done) {
          log.add(to, m);
          if (done) done(laneAccepts.load());
        },
        permissions.allowed(), permissions.canSend(), {}, std::move(partialRecords));
    reports.attach(*engine);
  }
  ~PullingTest() override { engine.reset(); }

  // Hands `m` to the engine as the lane would, stamped with the current
  // epoch unless it carries one.
  void deliver(WireMessage m, std::optional<Uuid> from = std::nullopt) {
    if (!m.epoch) m.epoch = epoch;
    const Uuid sender = from.value_or(peer);
    paste.loop.async([this, sender, m = std::move(m)]() mutable { engine->receive(sender, std::move(m)); });
    paste.drain();
  }
  void offer(const Uuid& id, std::vector<std::string> names) {
    auto m = message(WireCommand::pasteOffer, id);
    m.fileNames = std::move(names);
    m.offset = m.fileNames->size();
    deliver(std::move(m));
  }
  // Starts a pull of a fresh offer into "dest" and returns its transfer id.
  Uuid startPull() {
    const Uuid id = Uuid::random();
    offer(id, {"top"});
    engine->paste(peer, id, tree.url("dest"));
    paste.drain();
    return reports.progress.back().id;
  }
  // An entry of version 2 (decisions), 3 (decisions, the offering side
  // running ahead of them) or none.
  void entry(const Uuid& transfer, const TransferEntry& e, std::optional<std::int64_t> version = 2,
             std::optional<std::uint64_t> total = std::nullopt) {
    auto m = message(WireCommand::pasteEntry, transfer);
    m.fileEntry = e;
    m.filePasteVersion = version;
    m.fileTotalBytes = total;
    deliver(std::move(m));
  }
  void chunk(const Uuid& transfer, const Uuid& id, std::uint64_t offset, std::string_view data) {
    auto m = message(WireCommand::pasteChunk, transfer);
    m.entry = id;
    m.offset = offset;
    m.data = bytesOf(data);
    deliver(std::move(m));
  }
  void end(const Uuid& transfer, const Uuid& id, std::string digest) {
    auto m = message(WireCommand::pasteEnd, transfer);
    m.entry = id;
    m.fileDigest = std::move(digest);
    deliver(std::move(m));
  }
  std::vector<std::string> decisions() const {
    std::vector<std::string> words;
    for (const auto& m : log.ofKind("pasteEntryReply"))
      words.push_back(m.message.fileEntryDecision ? std::string(*m.message.fileEntryDecision) : "-");
    return words;
  }
  std::optional<std::string> cancelWord() const {
    const auto cancels = log.ofKind("pasteCancel");
    if (cancels.empty()) return std::nullopt;
    const auto& word = cancels.back().message.fileFailure;
    if (!word) return std::string("<none>");
    return std::string(*word);
  }

  testing::PasteLoop paste;
  testing::PastePermissions permissions;
  testing::SentLog log;
  testing::PasteReports reports;
  TempTree tree;
  Uuid peer = Uuid::random();
  Uuid epoch = Uuid::random();
  std::atomic<bool> laneAccepts{true};
  std::shared_ptr<DemandFileTransfer> engine;
};

TransferEntry folderEntry(std::vector<std::string> path) {
  return TransferEntry{Uuid::random(), std::move(path), Kind::directory, 0, {}, {}, 0750};
}
TransferEntry fileEntry(std::vector<std::string> path, std::string_view content) {
  return TransferEntry{Uuid::random(), std::move(path), Kind::file, content.size(), {}, {}, 0640};
}

TEST_F(PullingTest, OffersAreKeptReplacedAndCleared) {
  const Uuid first = Uuid::random();
  offer(first, {"Report.pdf", "Photos"});
  ASSERT_EQ(reports.offers.size(), 1u);
  EXPECT_EQ(reports.offers[0].second->names, (std::vector<std::string>{"Report.pdf", "Photos"}));

  // Offers that cannot be used are dropped; the earlier one stays.
  auto noEpoch = message(WireCommand::pasteOffer, Uuid::random());
  noEpoch.fileNames = std::vector<std::string>{"x"};
  noEpoch.epoch = Uuid::random();  // another connection's
  deliver(noEpoch);
  for (const auto& names : std::vector<std::vector<std::string>>{{".."}, {"a/b"}, {"a", "A"}, {}}) offer(Uuid::random(), names);
  auto noNames = message(WireCommand::pasteOffer, Uuid::random());
  deliver(noNames);
  EXPECT_EQ(reports.offers.size(), 1u);
  engine->paste(peer, first, tree.url("dest"));
  paste.drain();
  EXPECT_EQ(log.count("pasteRequest"), 1u) << "the first offer is still current";

  WireMessage clear(WireCommand::pasteClear);
  deliver(clear);
  ASSERT_EQ(reports.offers.size(), 2u);
  EXPECT_FALSE(reports.offers[1].second);
}

TEST_F(PullingTest, PasteThatCannotStartFailsAndTellsThePeer) {
  const Uuid current = Uuid::random();
  offer(current, {"a"});
  engine->paste(peer, Uuid::random(), tree.url("dest"));  // not the current offer
  paste.drain();
  ASSERT_EQ(reports.progress.size(), 2u);
  EXPECT_EQ(reports.progress[0].message, FileTransferText::copying);
  EXPECT_EQ(reports.progress[1].phase, Phase::failed);
  EXPECT_EQ(reports.progress[1].message, kCancelled);
  EXPECT_EQ(cancelWord(), "cancelled");

  engine->paste(peer, current, tree.url("missing"));  // a folder that cannot be opened
  paste.drain();
  EXPECT_EQ(reports.last()->message, FileTransferText::pasteUnsupported);

  for (int i = 0; i < 5; ++i) engine->paste(peer, current, tree.url("dest"));
  paste.drain();
  EXPECT_EQ(log.count("pasteRequest"), 4u) << "at most four pulls at once";
  EXPECT_EQ(log.count("pasteCancel"), 3u);

}

TEST_F(PullingTest, PullPlacesItemsReportsProgressAndCompletes) {
  const Uuid transfer = startPull();
  const auto top = folderEntry({"top"});
  const auto doc = fileEntry({"top", "doc.txt"}, "hello world");
  entry(transfer, top, 2, 11);
  EXPECT_EQ(reports.last()->total, 11u) << "a new total goes out at once";
  entry(transfer, doc);
  chunk(transfer, doc.id, 0, "hello ");
  chunk(transfer, doc.id, 6, "world");
  end(transfer, doc.id, sha256Hex(std::string_view("hello world")));
  deliver(message(WireCommand::pasteCommit, transfer));

  EXPECT_EQ(decisions(), (std::vector<std::string>{"copy", "copy"}));
  EXPECT_EQ(tree.read("dest/top/doc.txt"), "hello world");
  EXPECT_EQ(reports.last()->phase, Phase::ready);
  EXPECT_EQ(reports.last()->message, FileTransferText::copyComplete);
  EXPECT_EQ(reports.last()->copiedItems, 1u);
  EXPECT_EQ(reports.last()->bytes, 11u);
  ASSERT_EQ(reports.completions.size(), 1u);
  EXPECT_EQ(reports.completions[0].second, std::vector<std::string>{tree.url("dest") + "/top"});
  EXPECT_EQ(log.kinds().back(), "pasteComplete");
  EXPECT_EQ(paste.events(DiagnosticCode::fileFirstChunk).size(), 1u);
  EXPECT_EQ(paste.events(DiagnosticCode::filePasteComplete).size(), 1u);
  // Chunks 0.0 s apart: only the first transferring event of the file went out after the entries.
  const auto transferring = std::ranges::count_if(reports.progress, [](const auto& p) { return p.phase == Phase::transferring; });
  EXPECT_EQ(transferring, 2) << "paced: the first event and the changed total";

  deliver(message(WireCommand::pasteCommit, transfer));
  EXPECT_EQ(log.count("pasteComplete"), 1u) << "a second commit is dropped";
}

// The engine's first work removes the half-written files that pulls of an
// earlier run left; its own pulls keep their record only while they run.
TEST_F(PullingTest, StartRemovesLeftoversAndPullsRecordTheirFilesWhileTheyRun) {
  const Uuid dead = Uuid::random();
  const std::string deadRecord = "state/Pasting/" + dead.toString() + ".folders";
  const std::string leftover = "dest/.quandrel-partial-" + dead.toString() + "-1";
  tree.file(deadRecord, tree.url("dest") + "\n", 0600);
  tree.file(leftover, "half of a file");
  makeEngine(tree.path("state/Pasting"));
  paste.drain();
  EXPECT_FALSE(tree.exists(leftover));
  EXPECT_TRUE(tree.list("state/Pasting").empty());

  // A file larger than the placement's is written as it arrives: its
  // folder is on record while it is half there.
  const Uuid transfer = startPull();
  const std::string first(65536, 'h'), rest = "world";
  const auto doc = fileEntry({"doc.txt"}, first + rest);
  entry(transfer, doc);
  chunk(transfer, doc.id, 0, first);
  EXPECT_EQ(tree.list("state/Pasting").size(), 1u);
  EXPECT_FALSE(tree.exists("dest/doc.txt"));
  chunk(transfer, doc.id, first.size(), rest);
  end(transfer, doc.id, sha256Hex(first + rest));
  deliver(message(WireCommand::pasteCommit, transfer));
  EXPECT_EQ(tree.read("dest/doc.txt"), first + rest);
  EXPECT_TRUE(tree.list("state/Pasting").empty());
  EXPECT_EQ(tree.list("dest"), std::vector<std::string>{"doc.txt"});
}

TEST_F(PullingTest, EntriesOfAnOlderSenderAreNotAnswered) {
  const Uuid transfer = startPull();
  entry(transfer, folderEntry({"top"}), std::nullopt);
  const auto doc = fileEntry({"top", "doc.txt"}, "x");
  entry(transfer, doc, std::nullopt);
  chunk(transfer, doc.id, 0, "x");
  end(transfer, doc.id, sha256Hex(std::string_view("x")));
  deliver(message(WireCommand::pasteCommit, transfer));
  EXPECT_TRUE(decisions().empty());
  EXPECT_EQ(reports.last()->phase, Phase::ready);
  EXPECT_EQ(tree.read("dest/top/doc.txt"), "x");
}

TEST_F(PullingTest, ExistingItemWaitsForThePersonWithoutTimingOut) {
  tree.file("dest/top", "already here");
  tree.file("dest/second", "also here");
  const Uuid transfer = startPull();
  const auto top = fileEntry({"top"}, "new");
  entry(transfer, top);
  EXPECT_EQ(decisions(), std::vector<std::string>{"wait"});
  EXPECT_EQ(reports.last()->phase, Phase::conflict);
  EXPECT_EQ(reports.last()->message, FileTransferText::conflict);
  paste.advance(300);
  EXPECT_FALSE(reports.finished()) << "no time-out while the person decides";

  engine->resolveConflict(transfer, Uuid::random(), FileConflictChoice::overwriteAll);  // another peer
  paste.drain();
  EXPECT_EQ(decisions().size(), 1u);
  engine->resolveConflict(transfer, peer, FileConflictChoice::overwriteAll);
  paste.drain();
  EXPECT_EQ(decisions(), (std::vector<std::string>{"wait", "copy"}));
  chunk(transfer, top.id, 0, "new");
  end(transfer, top.id, sha256Hex(std::string_view("new")));
  entry(transfer, fileEntry({"second"}, ""));
  EXPECT_EQ(decisions().back(), "copy") << "the choice holds for the rest of the paste";
  EXPECT_EQ(tree.read("dest/top"), "new");
  const auto resolved = paste.events(DiagnosticCode::fileConflictResolved);
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].event.value, 1);
}

TEST_F(PullingTest, ConflictAnswersSkipCancelAndPeersWithoutDecisions) {
  tree.file("dest/top", "kept");
  const Uuid skipped = startPull();
  entry(skipped, fileEntry({"top"}, "new"));
  engine->resolveConflict(skipped, peer, FileConflictChoice::skipAll);
  paste.drain();
  EXPECT_EQ(decisions().back(), "skip");
  EXPECT_EQ(tree.read("dest/top"), "kept");

  const Uuid cancelled = startPull();
  entry(cancelled, fileEntry({"top"}, "new"));
  engine->resolveConflict(cancelled, peer, FileConflictChoice::cancel);
  paste.drain();
  EXPECT_EQ(cancelWord(), "cancelled");
  EXPECT_EQ(reports.last()->message, kCancelled);

  const Uuid waiting = startPull();
  entry(waiting, fileEntry({"top"}, "new"));
  chunk(waiting, Uuid::random(), 0, "x");
  EXPECT_EQ(cancelWord(), "sequence") << "streaming on while the person decides";

  const Uuid old = startPull();
  entry(old, fileEntry({"top"}, "new"), std::nullopt);
  EXPECT_EQ(cancelWord(), "exists");
  EXPECT_EQ(reports.last()->message, FileTransferText::pasteExists);
  EXPECT_EQ(tree.read("dest/top"), "kept");
}

// Messages a hostile or broken peer may craft in a running pull: each ends
// the pull with its word, and nothing is written outside the destination.
TEST_F(PullingTest, CraftedMessagesEndThePullSafely) {
  tree.link("dest/escape", "../outside");
  const std::string nul("a\0b", 3);
  struct Case {
    const char* label;
    std::function<void(PullingTest&, const Uuid& transfer, const TransferEntry& open)> send;
    const char* word;
    bool withOpenFile = false;  // "top/open.txt" (4 bytes) is being written when the message comes
  };
  const Case cases[] = {
      {"dot-dot", [](auto& t, auto& x, auto&) { t.entry(x, fileEntry({"..", "outside", "x"}, "data")); }, "path"},
      {"dot-dot below", [](auto& t, auto& x, auto&) { t.entry(x, fileEntry({"top", "..", "..", "x"}, "data")); }, "path"},
      {"slash", [](auto& t, auto& x, auto&) { t.entry(x, fileEntry({"../outside/x"}, "data")); }, "path"},
      {"empty", [](auto& t, auto& x, auto&) { t.entry(x, fileEntry({""}, "data")); }, "path"},
      {"NUL", [nul](auto& t, auto& x, auto&) { t.entry(x, fileEntry({nul}, "data")); }, "path"},
      {"through a link", [](auto& t, auto& x, auto&) { t.entry(x, fileEntry({"escape", "x"}, "data")); }, "path"},
      {"too large", [](auto& t, auto& x, auto&) {
         auto e = fileEntry({"top", "huge"}, "");
         e.size = std::uint64_t{1} << 60;
         t.entry(x, e);
       }, "space"},
      {"chunk without data", [](auto& t, auto& x, auto& open) {
         auto m = message(WireCommand::pasteChunk, x);
         m.entry = open.id;
         m.offset = 0;
         t.deliver(m);
       }, "sequence", true},
      {"chunk at a wrong offset", [](auto& t, auto& x, auto& open) { t.chunk(x, open.id, 2, "ab"); }, "sequence", true},
      {"chunk past the size", [](auto& t, auto& x, auto& open) { t.chunk(x, open.id, 0, "abcdefgh"); }, "sequence", true},
      {"wrong digest", [](auto& t, auto& x, auto& open) {
         t.chunk(x, open.id, 0, "abcd");
         t.end(x, open.id, sha256Hex(std::string_view("abce")));
       }, "changed", true},
      {"commit with a file open", [](auto& t, auto& x, auto&) { t.deliver(message(WireCommand::pasteCommit, x)); }, "sequence", true},
      {"entry without fileEntry", [](auto& t, auto& x, auto&) { t.deliver(message(WireCommand::pasteEntry, x)); }, "sequence"},
      {"unknown paste kind", [](auto& t, auto& x, auto&) {
         WireMessage m("pasteSurprise");
         m.transfer = x;
         t.deliver(m);
       }, "sequence"},
      {"another connection", [](auto& t, auto& x, auto& open) {
         auto m = message(WireCommand::pasteChunk, x);
         m.entry = open.id;
         m.offset = 0;
         m.data = bytesOf("ab");
         m.epoch = Uuid::random();
         t.deliver(m);
       }, "cancelled", true},
  };
  for (const auto& c : cases) {
    log.clear();
    const Uuid transfer = startPull();
    const std::string top = "top";
    entry(transfer, folderEntry({top}));
    const auto open = fileEntry({top, "open.txt"}, "abcd");
    if (c.withOpenFile) entry(transfer, open);
    c.send(*this, transfer, open);
    EXPECT_EQ(cancelWord(), c.word) << c.label;
    EXPECT_TRUE(reports.finished()) << c.label;
    EXPECT_TRUE(tree.list("outside").empty()) << c.label;
    EXPECT_FALSE(tree.exists("dest/top/open.txt")) << c.label << ": the file being written is removed";
    ASSERT_EQ(::rmdir(tree.path("dest/top").c_str()), 0) << c.label;
  }
}

TEST_F(PullingTest, MessagesOfOtherPeersOrUnknownTransfersAreDropped) {
  const Uuid transfer = startPull();
  entry(transfer, folderEntry({"top"}), 2);
  log.clear();
  const Uuid stranger = Uuid::random();
  permissions.connect(stranger, epoch);
  entry(transfer, fileEntry({"top", "x"}, "x"));
  auto foreign = message(WireCommand::pasteEntry, transfer);
  foreign.fileEntry = fileEntry({"top", "y"}, "");
  deliver(foreign, stranger);
  auto cancel = message(WireCommand::pasteCancel, transfer);
  cancel.fileFailure = "space";
  deliver(cancel, stranger);
  deliver(message(WireCommand::pasteChunk, Uuid::random()));
  EXPECT_EQ(log.count("pasteCancel"), 0u);
  EXPECT_FALSE(reports.finished());
  EXPECT_FALSE(tree.exists("dest/top/y"));
}

TEST_F(PullingTest, InactivityEndsAPullAfterThirtySecondsCheckedEveryFifteen) {
  const Uuid silent = startPull();
  paste.advance(29.9);
  EXPECT_FALSE(reports.finished());
  paste.advance(0.1);
  ASSERT_TRUE(reports.finished());
  EXPECT_EQ(reports.last()->id, silent);
  EXPECT_EQ(reports.last()->message, kInterruptedMessage);
  EXPECT_EQ(cancelWord(), "unavailable");

  const Uuid active = startPull();
  paste.advance(5);
  entry(active, folderEntry({"top"}));
  paste.advance(25);
  EXPECT_FALSE(reports.finished()) << "30 s after the request, but only 25 s idle";
  paste.advance(15);
  EXPECT_TRUE(reports.finished()) << "the check 45 s after the request";
}

TEST_F(PullingTest, CancelsFromThePeerAndConnectionChanges) {
  struct Case {
    std::optional<std::string> word;
    FileTransferText text;
  };
  for (const auto& c : {Case{"space", FileTransferText::pasteNoSpace}, Case{std::nullopt, kInterruptedMessage}}) {
    const Uuid transfer = startPull();
    auto cancel = message(WireCommand::pasteCancel, transfer);
    cancel.fileFailure = c.word;
    log.clear();
    deliver(cancel);
    EXPECT_EQ(reports.last()->message, c.text);
    EXPECT_TRUE(log.all().empty()) << "a received cancel is never answered";
  }

  const Uuid reconnected = startPull();
  const Uuid newEpoch = Uuid::random();
  permissions.connect(peer, newEpoch);
  entry(reconnected, folderEntry({"top"}));  // still stamped with the old epoch
  EXPECT_EQ(cancelWord(), "cancelled");

  epoch = newEpoch;
  const Uuid first = startPull();
  const Uuid second = startPull();
  const auto offersBefore = reports.offers.size();
  engine->disconnected(peer);
  paste.drain();
  EXPECT_EQ(std::ranges::count_if(reports.progress, [&](const auto& p) {
              return (p.id == first || p.id == second) && p.message == kInterruptedMessage;
            }),
            2);
  ASSERT_EQ(reports.offers.size(), offersBefore + 1);
  EXPECT_FALSE(reports.offers.back().second);
}

TEST_F(PullingTest, NewConnectionForgetsTheOldOfferAndEndsOldPulls) {
  const Uuid transfer = startPull();
  const Uuid offerId = reports.offers.back().second->id;
  const Uuid newEpoch = Uuid::random();
  engine->connected(peer, epoch);  // the same connection: nothing changes
  paste.drain();
  EXPECT_FALSE(reports.finished());
  permissions.connect(peer, newEpoch);
  engine->connected(peer, newEpoch);
  paste.drain();
  EXPECT_EQ(reports.last()->id, transfer);
  EXPECT_EQ(reports.last()->message, kInterruptedMessage);
  EXPECT_FALSE(reports.offers.back().second) << "the offer of the old connection is withdrawn";
  engine->paste(peer, offerId, tree.url("dest"));
  paste.drain();
  EXPECT_EQ(reports.last()->message, kCancelled);
}

TEST_F(PullingTest, RefusedDecisionReplyFailsThePullStillRunning) {
  const Uuid transfer = startPull();
  laneAccepts = false;
  entry(transfer, folderEntry({"top"}));
  EXPECT_EQ(cancelWord(), "unavailable");
  EXPECT_EQ(reports.last()->message, kInterruptedMessage);
}

// An offering side that runs ahead (entries of version 3): what comes while
// the person decides about an existing item is held, in order, and applied
// once the choice is made; the choice decides the later existing items too.
TEST_F(PullingTest, RunningAheadWhatComesWhileThePersonDecidesWaitsForTheChoice) {
  tree.file("dest/single.txt", "old");
  tree.file("dest/again.txt", "old again");
  const Uuid transfer = startPull();
  const auto single = fileEntry({"single.txt"}, "new single");
  const auto top = folderEntry({"top"});
  const auto fresh = fileEntry({"top", "fresh.txt"}, "fresh");
  const auto again = fileEntry({"again.txt"}, "new again");
  entry(transfer, single, 3);
  EXPECT_EQ(decisions(), std::vector<std::string>{"wait"});
  EXPECT_EQ(reports.last()->phase, Phase::conflict);
  chunk(transfer, single.id, 0, "new single");
  end(transfer, single.id, sha256Hex(std::string_view("new single")));
  entry(transfer, top, 3);
  entry(transfer, fresh, 3);
  chunk(transfer, fresh.id, 0, "fresh");
  end(transfer, fresh.id, sha256Hex(std::string_view("fresh")));
  entry(transfer, again, 3);
  chunk(transfer, again.id, 0, "new again");
  end(transfer, again.id, sha256Hex(std::string_view("new again")));
  deliver(message(WireCommand::pasteCommit, transfer));
  EXPECT_FALSE(cancelWord()) << "held, not refused";
  EXPECT_FALSE(tree.exists("dest/top")) << "nothing after the conflict is applied before the choice";
  EXPECT_EQ(decisions().size(), 1u);
  EXPECT_EQ(reports.last()->phase, Phase::conflict);

  engine->resolveConflict(transfer, peer, FileConflictChoice::overwriteAll);
  paste.drain();
  EXPECT_EQ(decisions(), (std::vector<std::string>{"wait", "copy", "copy", "copy", "copy"}));
  EXPECT_EQ(tree.read("dest/single.txt"), "new single");
  EXPECT_EQ(tree.read("dest/top/fresh.txt"), "fresh");
  EXPECT_EQ(tree.read("dest/again.txt"), "new again") << "the one choice decides the later existing items";
  EXPECT_EQ(reports.last()->phase, Phase::ready);
  EXPECT_FALSE(cancelWord());
}

// Running ahead: an entry inside a folder skipped for existing is answered
// "skip" and never touches the destination, the content of a skipped file is
// dropped, and the person hears of the items skipped themselves only.
TEST_F(PullingTest, RunningAheadWhatLiesInsideASkippedItemIsLeftOut) {
  tree.file("dest/top/mine.txt", "mine");
  tree.file("dest/single.txt", "kept");
  const Uuid transfer = startPull();
  const auto top = folderEntry({"top"});
  const auto inside = fileEntry({"top", "inside.txt"}, "inside");
  const auto deeper = folderEntry({"top", "deeper"});
  const auto single = fileEntry({"single.txt"}, "replacement");
  entry(transfer, top, 3);
  entry(transfer, inside, 3);
  chunk(transfer, inside.id, 0, "inside");
  end(transfer, inside.id, sha256Hex(std::string_view("inside")));
  entry(transfer, deeper, 3);
  engine->resolveConflict(transfer, peer, FileConflictChoice::skipAll);
  paste.drain();
  entry(transfer, single, 3);
  chunk(transfer, single.id, 0, "replacement");
  end(transfer, single.id, sha256Hex(std::string_view("replacement")));
  deliver(message(WireCommand::pasteCommit, transfer));
  EXPECT_FALSE(cancelWord());
  EXPECT_EQ(decisions(), (std::vector<std::string>{"wait", "skip", "skip", "skip", "skip"}));
  EXPECT_FALSE(tree.exists("dest/top/inside.txt"));
  EXPECT_FALSE(tree.exists("dest/top/deeper"));
  EXPECT_EQ(tree.read("dest/single.txt"), "kept");
  EXPECT_EQ(reports.last()->phase, Phase::ready);
  EXPECT_EQ(reports.last()->skippedItems, 2u) << "the folder and the file; not what was inside the folder";
}

// Running ahead has its bounds while the person decides: more than the
// offering side's window may send is a broken sequence.
TEST_F(PullingTest, RunningAheadPastTheWindowWhileThePersonDecidesFailsThePull) {
  tree.file("dest/top", "exists");
  const Uuid transfer = startPull();
  const auto top = fileEntry({"top"}, std::string(PasteDecisionWindow::kBytes + 2 * 65536, 'x'));
  entry(transfer, top, 3);
  ASSERT_EQ(decisions(), std::vector<std::string>{"wait"});
  const std::string piece(65536, 'x');
  std::optional<std::uint64_t> refusedAt;
  for (std::uint64_t offset = 0; offset < top.size && !refusedAt; offset += piece.size()) {
    chunk(transfer, top.id, offset, piece);
    if (cancelWord()) refusedAt = offset;
  }
  EXPECT_EQ(cancelWord(), "sequence");
  EXPECT_EQ(refusedAt, PasteDecisionWindow::kBytes + 65536) << "the window's bytes and one piece are held";

  // Without running ahead, anything while the person decides is out of sequence at once.
  const Uuid classic = startPull();
  entry(classic, fileEntry({"top"}, "new"), 2);
  chunk(classic, Uuid::random(), 0, "x");
  EXPECT_EQ(cancelWord(), "sequence");
}

}  // namespace
}  // namespace quandrel
