// Two paste engines joined by an in-memory pipe that carries each message in
// the JSON form of the file lane: one offers a real file tree, the other
// pulls it into a real folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "engine/paste/demand_file_transfer.h"
#include "engine/paste/partial_file_record.h"
#include "engine/paste/paste_engine_test_support.h"

namespace quandrel {
namespace {

using Phase = FileTransferProgress::Phase;
using testing::TempTree;

// Carries messages between two engines on the test's loop. Messages of one
// direction can be held back (their send completions wait too) and let go.
class PastePipe {
public:
  explicit PastePipe(testing::PasteLoop& paste) : paste_(paste) {}

  DemandFileTransfer::Send port(const Uuid& from) {
    return [this, from](const Uuid& to, WireMessage message, std::function<void(bool)> done) {
      carry(from, to, std::move(message), std::move(done));
    };
  }
  void attach(const Uuid& id, const std::shared_ptr<DemandFileTransfer>& engine) { engines_[id] = engine; }

  // From the next message on, what `from` sends is held once a message of
  // `kind` has passed.
  void holdAfter(const Uuid& from, std::string kind) {
    std::lock_guard lock(mutex_);
    holdFrom_ = from;
    holdAfter_ = std::move(kind);
  }
  std::size_t heldCount() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  void letGo() {
    std::deque<std::function<void()>> released;
    {
      std::lock_guard lock(mutex_);
      holdAfter_.reset();
      holding_ = false;
      released.swap(held_);
    }
    for (auto& deliver : released) paste_.loop.async(std::move(deliver));
  }

  Uuid epoch = Uuid::random();
  testing::SentLog tap;

private:
  void carry(const Uuid& from, const Uuid& to, WireMessage message, std::function<void(bool)> done) {
    // What a lane does: JSON out, JSON in, the connection's epoch stamped.
    WireMessage received = WireMessage::decodeJson(message.encodeJson());
    received.epoch = epoch;
    tap.add(to, received);
    auto deliver = [this, from, to, received = std::move(received), done = std::move(done)]() mutable {
      if (auto engine = engines_[to].lock()) engine->receive(from, std::move(received));
      if (done) done(true);
    };
    std::lock_guard lock(mutex_);
    if (holding_) {
      held_.push_back(std::move(deliver));
      return;
    }
    if (holdAfter_ && holdFrom_ == from && message.kind == *holdAfter_) holding_ = true;
    paste_.loop.async(std::move(deliver));
  }

  testing::PasteLoop& paste_;
  std::map<Uuid, std::weak_ptr<DemandFileTransfer>> engines_;
  std::mutex mutex_;
  std::optional<Uuid> holdFrom_;
  std::optional<std::string> holdAfter_;
  bool holding_ = false;
  std::deque<std::function<void()>> held_;
};

class EndToEndTest : public ::testing::Test {
public:
  EndToEndTest() : savedUmask(::umask(022)) {
    offeringPermissions.connect(pasting, pipe.epoch);
    pastingPermissions.connect(offering, pipe.epoch);
    source = DemandFileTransfer::make(paste.engineQueue(), paste.loop, paste.recorder, pipe.port(offering),
                                      offeringPermissions.allowed(), offeringPermissions.canSend());
    destination = DemandFileTransfer::make(paste.engineQueue(), paste.loop, paste.recorder, pipe.port(pasting),
                                           pastingPermissions.allowed(), pastingPermissions.canSend());
    pipe.attach(offering, source);
    pipe.attach(pasting, destination);
    sourceReports.attach(*source);
    reports.attach(*destination);
    tree.folder("dest");
  }
  ~EndToEndTest() override {
    source.reset();
    destination.reset();
    ::umask(savedUmask);
  }

  // Offers `items` (paths below the tree) and pastes the offer into "dest";
  // returns the pull's transfer id.
  Uuid pull(const std::vector<std::string>& items) {
    source->allowSending(pasting, true);
    std::vector<std::string> urls;
    for (const auto& item : items) urls.push_back(tree.url(item));
    source->advertise(urls, pasting, std::nullopt);
    paste.drain();
    if (reports.offers.empty() || !reports.offers.back().second) {
      ADD_FAILURE() << "no offer arrived";
      return {};
    }
    destination->paste(offering, reports.offers.back().second->id, tree.url("dest"));
    paste.drain();
    return reports.progress.back().id;
  }
  bool awaitEnd() { return paste.pumpUntil([&] { return reports.finished(); }); }
  std::vector<std::string> decisions() const {
    std::vector<std::string> words;
    for (const auto& m : pipe.tap.ofKind("pasteEntryReply")) words.push_back(*m.message.fileEntryDecision);
    return words;
  }
  std::string linkText(std::string_view relative) const {
    char text[256] = {};
    const auto length = ::readlink(tree.path(relative).c_str(), text, sizeof text - 1);
    return length < 0 ? std::string() : std::string(text, static_cast<std::size_t>(length));
  }

  mode_t savedUmask;
  testing::PasteLoop paste;
  PastePipe pipe{paste};
  testing::PastePermissions offeringPermissions;
  testing::PastePermissions pastingPermissions;
  testing::PasteReports sourceReports;
  testing::PasteReports reports;
  TempTree tree;
  Uuid offering = Uuid::random();
  Uuid pasting = Uuid::random();
  std::shared_ptr<DemandFileTransfer> source;
  std::shared_ptr<DemandFileTransfer> destination;
};

// Whether `relative` holds a file still being written under its hidden name.
bool holdsPartialFile(const TempTree& tree, std::string_view relative) {
  if (!tree.exists(relative)) return false;
  return std::ranges::any_of(
      tree.list(relative), [](const std::string& name) { return name.starts_with(PartialFileRecord::kPartialPrefix); });
}

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

TEST_F(EndToEndTest, TreeArrivesWithBytesModesAndLinks) {
  const std::string big = randomBytes(200000, 7);
  tree.folder("src/Ordner \u00e9", 0750);
  tree.folder("src/Ordner \u00e9/a/b", 0700);
  tree.file("src/Ordner \u00e9/a/b/c.txt", "nested", 0600);
  tree.file("src/Ordner \u00e9/run.sh", "#!/bin/sh\necho hi\n", 0755);
  tree.file("src/Ordner \u00e9/big.bin", big, 0644);
  tree.file("src/Ordner \u00e9/empty", "", 0640);
  tree.link("src/Ordner \u00e9/latest", "a/b/c.txt");
  tree.file("src/notiz \u00fc.txt", "Notiz", 0604);

  const Uuid transfer = pull({"src/Ordner \u00e9", "src/notiz \u00fc.txt"});
  ASSERT_TRUE(awaitEnd());
  EXPECT_EQ(reports.last()->phase, Phase::ready) << fileTransferTextName(reports.last()->message);
  EXPECT_EQ(reports.last()->id, transfer);
  EXPECT_EQ(reports.last()->bytes, big.size() + 6 + 18 + 5);

  const std::string top = "dest/Ordner \u00e9";
  EXPECT_EQ(tree.read(top + "/big.bin"), big);
  EXPECT_EQ(tree.read(top + "/a/b/c.txt"), "nested");
  EXPECT_EQ(tree.read(top + "/run.sh"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(tree.read(top + "/empty"), "");
  EXPECT_EQ(tree.read("dest/notiz \u00fc.txt"), "Notiz");
  EXPECT_EQ(linkText(top + "/latest"), "a/b/c.txt");
  EXPECT_EQ(tree.mode(top), 0750u);
  EXPECT_EQ(tree.mode(top + "/a/b"), 0700u);
  EXPECT_EQ(tree.mode(top + "/a/b/c.txt"), 0600u);
  EXPECT_EQ(tree.mode(top + "/run.sh"), 0755u);
  EXPECT_EQ(tree.mode(top + "/empty"), 0640u);
  EXPECT_EQ(tree.mode("dest/notiz \u00fc.txt"), 0604u);
  ASSERT_EQ(reports.completions.size(), 1u);
  EXPECT_EQ(reports.completions[0].first, offering);
  EXPECT_EQ(reports.completions[0].second.size(), 2u);
  EXPECT_EQ(decisions(), std::vector<std::string>(9, "copy"));

  // The source heard "pasteComplete": nothing fails 30 s later.
  ASSERT_TRUE(paste.pumpUntil([&] { return pipe.tap.count("pasteComplete") == 1; }));
  paste.advance(30);
  EXPECT_EQ(pipe.tap.count("pasteCancel"), 0u);
}

TEST_F(EndToEndTest, UnsupportedNameEndsThePullAndKeepsWhatArrived) {
  tree.file("src/box/a-first.txt", "kept");
  tree.file("src/box/zz:colon.txt", "refused here");
  const Uuid transfer = pull({"src/box"});
  ASSERT_TRUE(awaitEnd());
  EXPECT_EQ(reports.last()->id, transfer);
  EXPECT_EQ(reports.last()->message, FileTransferText::pasteUnsupported);
  EXPECT_FALSE(tree.exists("dest/box/zz:colon.txt"));
  EXPECT_EQ(tree.mode("dest/box"), 0700u) << "an unfinished pull leaves its folders private";
}

TEST_F(EndToEndTest, ConflictChoicesOverwriteOrSkipExistingItems) {
  tree.file("src/Docs/new.txt", "incoming new");
  tree.file("src/Docs/same.txt", "incoming same");
  tree.file("src/single.txt", "incoming single");
  tree.file("dest/Docs/same.txt", "old same");
  tree.file("dest/Docs/mine.txt", "mine");
  tree.file("dest/single.txt", "old single");

  const Uuid skipped = pull({"src/Docs", "src/single.txt"});
  ASSERT_TRUE(paste.pumpUntil([&] { return reports.last()->phase == Phase::conflict; }));
  EXPECT_EQ(decisions(), std::vector<std::string>{"wait"});
  // The question names the copied items that exist in the folder.
  EXPECT_EQ(reports.last()->existingItems, (std::vector<std::string>{"Docs", "single.txt"}));
  EXPECT_EQ(reports.last()->moreExistingItems, 0u);
  destination->resolveConflict(skipped, offering, FileConflictChoice::skipAll);
  ASSERT_TRUE(awaitEnd());
  EXPECT_EQ(reports.last()->phase, Phase::ready);
  // The person hears that items were skipped, and how many of each.
  EXPECT_EQ(reports.last()->message, FileTransferText::copyCompleteWithSkipped);
  EXPECT_EQ(reports.last()->copiedItems, 0u);
  EXPECT_EQ(reports.last()->skippedItems, 2u);
  EXPECT_EQ(decisions(), (std::vector<std::string>{"wait", "skip", "skip"}));
  EXPECT_EQ(tree.read("dest/Docs/same.txt"), "old same");
  EXPECT_FALSE(tree.exists("dest/Docs/new.txt")) << "a skipped folder is not merged";

  pipe.tap.clear();
  const Uuid overwritten = pull({"src/Docs", "src/single.txt"});
  ASSERT_TRUE(paste.pumpUntil([&] { return reports.last()->phase == Phase::conflict; }));
  destination->resolveConflict(overwritten, offering, FileConflictChoice::overwriteAll);
  ASSERT_TRUE(awaitEnd());
  EXPECT_EQ(reports.last()->phase, Phase::ready) << fileTransferTextName(reports.last()->message);
  EXPECT_EQ(reports.last()->message, FileTransferText::copyComplete);
  EXPECT_EQ(reports.last()->skippedItems, 0u);
  EXPECT_EQ(decisions().front(), "wait");
  EXPECT_EQ(std::ranges::count(decisions(), "wait"), 1) << "asked once per paste";
  EXPECT_EQ(tree.read("dest/Docs/same.txt"), "incoming same");
  EXPECT_EQ(tree.read("dest/Docs/new.txt"), "incoming new");
  EXPECT_EQ(tree.read("dest/Docs/mine.txt"), "mine");
  EXPECT_EQ(tree.read("dest/single.txt"), "incoming single");
  for (const auto& name : tree.list("dest/Docs")) EXPECT_FALSE(name.starts_with(".quandrel-replacement-"));
}

// A copy of which not every item can be offered: the others arrive, and the
// pasting side does not call it complete. It says how many arrived and names
// those that did not, with why; a cut is said to have been copied.
TEST_F(EndToEndTest, ItemsLeftOutOfTheCopyAreNamedAndTheCopyIsNotComplete) {
  tree.file("src/ok.txt", "arrives");
  tree.file("src/Folder/inner.txt", "arrives too");
  tree.file("src/a:b.txt", "a name a paste cannot carry");
  tree.file("src/again/OK.txt", "the same name as another item");
  source->allowSending(pasting, true);
  source->advertise({tree.url("src/ok.txt"), "sftp://server/remote%20file.txt", tree.url("src/a:b.txt"),
                     tree.url("src/Folder"), tree.url("src/again/OK.txt")},
                    pasting, std::nullopt, true);
  paste.drain();
  ASSERT_FALSE(reports.offers.empty());
  ASSERT_TRUE(reports.offers.back().second);
  EXPECT_EQ(reports.offers.back().second->names, (std::vector<std::string>{"ok.txt", "Folder"}));
  destination->paste(offering, reports.offers.back().second->id, tree.url("dest"));
  ASSERT_TRUE(awaitEnd());

  const FileTransferProgress ready = *reports.last();
  EXPECT_EQ(ready.phase, Phase::ready);
  EXPECT_EQ(ready.message, FileTransferText::copyIncomplete);
  EXPECT_EQ(ready.copiedItems, 2u);
  EXPECT_EQ(ready.expectedItems, 5u);
  EXPECT_EQ(ready.missingItems, (std::vector<PasteMissingItem>{{"remote file.txt", PasteItemMissing::notLocal},
                                                               {"a:b.txt", PasteItemMissing::unusableName},
                                                               {"OK.txt", PasteItemMissing::sameName}}));
  EXPECT_EQ(ready.unnamedMissingItems, 0u);
  EXPECT_TRUE(ready.cut);
  EXPECT_EQ(tree.read("dest/ok.txt"), "arrives");
  EXPECT_EQ(tree.read("dest/Folder/inner.txt"), "arrives too");
  // Nothing of a cut is removed on either side.
  EXPECT_EQ(tree.read("src/ok.txt"), "arrives");
}

TEST_F(EndToEndTest, CancelMidFileLeavesNoPartialFile) {
  tree.file("src/done.txt", "finished first");
  tree.file("src/set/zz-large.bin", randomBytes(1 << 20, 3));
  pipe.holdAfter(offering, "pasteChunk");
  // Hold from the first piece of the large file on (the small one is one piece).
  const Uuid transfer = pull({"src/done.txt", "src/set"});
  ASSERT_TRUE(paste.pumpUntil([&] { return pipe.heldCount() > 0 || reports.finished(); }));
  ASSERT_FALSE(reports.finished());
  // The first piece may belong to the small file: let go until the large one is open.
  while (!holdsPartialFile(tree, "dest/set") && !reports.finished()) {
    pipe.letGo();
    pipe.holdAfter(offering, "pasteChunk");
    ASSERT_TRUE(paste.pumpUntil([&] { return pipe.heldCount() > 0 || reports.finished(); }));
  }
  ASSERT_TRUE(holdsPartialFile(tree, "dest/set"));
  EXPECT_FALSE(tree.exists("dest/set/zz-large.bin")) << "a file takes its name only once complete";
  destination->cancel(transfer, offering);
  paste.drain();
  pipe.letGo();
  ASSERT_TRUE(awaitEnd());
  EXPECT_EQ(reports.last()->message, FileTransferText::pasteCancelled);
  EXPECT_TRUE(tree.list("dest/set").empty());
  EXPECT_EQ(tree.read("dest/done.txt"), "finished first");
  ASSERT_TRUE(paste.pumpUntil([&] { return pipe.tap.count("pasteCancel") >= 1; }));
  paste.advance(60);
  EXPECT_EQ(pipe.tap.count("pasteCancel"), 1u) << "the source ends quietly on the received cancel";
}

TEST_F(EndToEndTest, SilentSourceTimesThePullOut) {
  tree.file("src/one.txt", "one");
  pipe.holdAfter(offering, "pasteOffer");
  const Uuid transfer = pull({"src/one.txt"});
  ASSERT_TRUE(paste.pumpUntil([&] { return pipe.heldCount() > 0; }));
  paste.advance(30);
  ASSERT_TRUE(reports.finished());
  EXPECT_EQ(reports.last()->id, transfer);
  EXPECT_EQ(reports.last()->message, FileTransferText::pasteInterrupted);
  EXPECT_FALSE(tree.exists("dest/one.txt"));
}

}  // namespace
}  // namespace quandrel
