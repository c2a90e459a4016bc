#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "engine/files/file_transfer_coordinator.h"
#include "engine/files/file_transfer_test_fixture.h"
#include "runtime/json.h"
#include "runtime/sha256.h"

namespace quandrel::testing {
namespace {

using Phase = FileTransferProgress::Phase;

// A transfer R pushes: its manifest and the content of each file.
struct Pushed {
  Uuid transfer = Uuid::random();
  FileManifest manifest;
  std::map<Uuid, std::string> contents;
};

// "box" (with `folderMode`) holding the files `files` (name, content).
Pushed tree(const std::vector<std::pair<std::string, std::string>>& files, std::uint16_t folderMode = 0755,
            bool link = false) {
  std::vector<TransferEntry> entries{{Uuid::random(), {"box"}, TransferEntry::Kind::directory, 0, {}, {}, folderMode}};
  Pushed pushed{Uuid::random(), FileManifest(1, Uuid::random(), {}), {}};
  for (const auto& [name, content] : files) {
    TransferEntry file{Uuid::random(), {"box", name}, TransferEntry::Kind::file, content.size(), sha256Hex(content),
                       {},             0640};
    pushed.contents[file.id] = content;
    entries.push_back(file);
  }
  if (link) entries.push_back({Uuid::random(), {"box", "link"}, TransferEntry::Kind::symbolicLink, 0, {}, "a.txt", {}});
  pushed.manifest = FileManifest(Uuid::random(), std::move(entries), false);
  return pushed;
}

class FileTransferReceivingTest : public FileTransferTest {
protected:
  void SetUp() override {
    makeSides(false);
    connectRaw();
  }

  const Uuid& peer() const { return raw_->identity->id(); }

  void offer(const Pushed& pushed) {
    auto message = fromRaw(WireCommand::fileOffer, pushed.transfer);
    message.manifest = pushed.manifest;
    write(message);
  }
  void chunk(const Pushed& pushed, const Uuid& entry, std::uint64_t offset, std::string_view piece) {
    auto message = fromRaw(WireCommand::fileChunk, pushed.transfer);
    message.entry = entry;
    message.offset = offset;
    message.data = Bytes(piece.begin(), piece.end());
    write(message);
  }
  void file(const Pushed& pushed, const Uuid& entry, const std::string& content) {
    auto begin = fromRaw(WireCommand::fileBegin, pushed.transfer);
    begin.entry = entry;
    write(begin);
    if (!content.empty()) chunk(pushed, entry, 0, content);
    auto end = fromRaw(WireCommand::fileEnd, pushed.transfer);
    end.entry = entry;
    write(end);
  }
  // Offers, sends every file and commits.
  void push(const Pushed& pushed) {
    offer(pushed);
    for (const auto& [entry, content] : pushed.contents) file(pushed, entry, content);
    write(fromRaw(WireCommand::fileCommit, pushed.transfer));
  }

  // The failure words A sent R for `transfer`.
  std::vector<std::optional<std::string>> cancelWords(const Uuid& transfer) const {
    std::vector<std::optional<std::string>> words;
    for (const auto& message : sentToRaw(WireCommand::fileCancel)) {
      if (message.transfer == transfer) words.push_back(message.fileFailure.optional());
    }
    return words;
  }
  std::size_t countOf(WireCommand kind, const Uuid& transfer) const {
    std::size_t count = 0;
    for (const auto& message : sentToRaw(kind)) count += message.transfer == transfer ? 1 : 0;
    return count;
  }
};

TEST_F(FileTransferReceivingTest, AnOfferedTreeIsAcceptedVerifiedCommittedAndPublished) {
  Pushed pushed = tree({{"a.txt", "hello"}, {"empty", ""}}, 0755, true);
  push(pushed);
  EXPECT_EQ(countOf(WireCommand::fileAccept, pushed.transfer), 1u);
  EXPECT_EQ(countOf(WireCommand::fileReady, pushed.transfer), 1u);
  EXPECT_TRUE(sentToRaw(WireCommand::fileCancel).empty());
  ASSERT_EQ(a_->published.size(), 1u);
  ASSERT_EQ(a_->published[0].size(), 1u);
  const auto box = a_->published[0][0];
  EXPECT_EQ(box.filename(), "box");
  EXPECT_EQ(box.parent_path().parent_path(), a_->root() / "Incoming");
  ASSERT_EQ(a_->ready.size(), 1u);
  EXPECT_EQ(a_->ready[0].second, a_->published[0]);

  TempTree view;  // reads the published tree
  std::ifstream in(box / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
  EXPECT_EQ(std::filesystem::file_size(box / "empty"), 0u);
  EXPECT_EQ(std::filesystem::read_symlink(box / "link"), "a.txt");
  // Permission bits from the peer are reduced by this process's umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::lstat((box / "a.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u & ~mask);

  EXPECT_EQ(a_->progressTexts(Phase::transferring).front(), FileTransferText::receivingFiles);
  EXPECT_EQ(a_->progressTexts(Phase::ready), std::vector{FileTransferText::filesReady});
  EXPECT_EQ(a_->progress.back().bytes, 5u);
  EXPECT_EQ(a_->statuses.back(), FileTransferText::selectedReady);
  const auto seen = inspect(*a_);
  EXPECT_TRUE(seen.receiving.empty());
  EXPECT_EQ(seen.committed.size(), 1u);
}

TEST_F(FileTransferReceivingTest, AnUploadedManifestIsAssembledInOrderAndAccepted) {
  Pushed pushed = tree({{"a.txt", "abc"}});
  const Bytes text = json::serializeBytes(pushed.manifest.toJson());
  auto start = fromRaw(WireCommand::fileManifestStart, pushed.transfer);
  start.offset = text.size();
  write(start);
  const std::size_t half = text.size() / 2;
  auto first = fromRaw(WireCommand::fileManifestChunk, pushed.transfer);
  first.offset = 0;
  first.data = Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(half));
  write(first);
  auto second = fromRaw(WireCommand::fileManifestChunk, pushed.transfer);
  second.offset = half;
  second.data = Bytes(text.begin() + static_cast<std::ptrdiff_t>(half), text.end());
  write(second);
  EXPECT_EQ(inspect(*a_).manifests, std::set{pushed.transfer});
  write(fromRaw(WireCommand::fileManifestEnd, pushed.transfer));
  EXPECT_EQ(countOf(WireCommand::fileAccept, pushed.transfer), 1u);
  EXPECT_TRUE(inspect(*a_).manifests.empty());
}

TEST_F(FileTransferReceivingTest, RefusedMessagesAreAnsweredOnceWithTheirWordAndText) {
  struct Case {
    const char* name;
    std::function<Uuid()> act;  // returns the refused transfer
    std::string word;
    FileTransferText text;
  };
  const FileTransferText unavailable = FileTransferText::transferUnavailable;
  const Case cases[] = {
      {"chunk of a transfer not being received",
       [&] {
         Pushed pushed = tree({{"a.txt", "abc"}});
         chunk(pushed, Uuid::random(), 0, "abc");
         return pushed.transfer;
       },
       "revoked", kStopped},
      {"digest that does not match",
       [&] {
         Pushed pushed = tree({{"a.txt", "abc"}});
         offer(pushed);
         file(pushed, pushed.contents.begin()->first, "abd");
         return pushed.transfer;
       },
       "integrity", FileTransferText::changedWhileCopying},
      {"piece out of order",
       [&] {
         Pushed pushed = tree({{"a.txt", "abc"}});
         offer(pushed);
         auto begin = fromRaw(WireCommand::fileBegin, pushed.transfer);
         begin.entry = pushed.contents.begin()->first;
         write(begin);
         chunk(pushed, pushed.contents.begin()->first, 1, "bc");
         return pushed.transfer;
       },
       "unavailable", unavailable},
      {"kind of no family",
       [&] {
         const Uuid transfer = Uuid::random();
         WireMessage odd("fileBogus", rawEpoch);
         odd.transfer = transfer;
         write(odd);
         return transfer;
       },
       "unavailable", unavailable},
      {"accept of no outgoing transfer",
       [&] {
         const Uuid transfer = Uuid::random();
         write(fromRaw(WireCommand::fileReady, transfer));
         return transfer;
       },
       "unavailable", unavailable},
      {"offer from another connection's epoch",
       [&] {
         Pushed pushed = tree({{"a.txt", "abc"}});
         auto message = fromRaw(WireCommand::fileOffer, pushed.transfer);
         message.manifest = pushed.manifest;
         message.epoch = Uuid::random();
         write(message);
         return pushed.transfer;
       },
       "revoked", kStopped},
  };
  for (const auto& c : cases) {
    a_->statuses.clear();
    a_->progress.clear();
    const Uuid transfer = c.act();
    EXPECT_EQ(cancelWords(transfer), std::vector<std::optional<std::string>>{c.word}) << c.name;
    ASSERT_FALSE(a_->statuses.empty()) << c.name;
    EXPECT_EQ(a_->statuses.back(), c.text) << c.name;
    EXPECT_EQ(a_->progressTexts(Phase::failed), std::vector{c.text}) << c.name;
    // Later messages of the transfer are dropped, unanswered.
    write(fromRaw(WireCommand::fileCommit, transfer));
    EXPECT_EQ(cancelWords(transfer).size(), 1u) << c.name;
  }
  EXPECT_TRUE(inspect(*a_).receiving.empty());
  EXPECT_TRUE(std::filesystem::is_empty(a_->root() / "Incoming"));
}

TEST_F(FileTransferReceivingTest, LimitsOnUploadsAndReceptionsRefuseOnlyTheNewcomer) {
  std::vector<Uuid> uploads;
  for (int i = 0; i < 3; ++i) {
    uploads.push_back(Uuid::random());
    auto start = fromRaw(WireCommand::fileManifestStart, uploads.back());
    start.offset = 100;
    write(start);
  }
  EXPECT_EQ(cancelWords(uploads[2]), std::vector<std::optional<std::string>>{"limitExceeded"});
  EXPECT_EQ(inspect(*a_).manifests, (std::set{uploads[0], uploads[1]}));
  EXPECT_EQ(a_->statuses.back(), FileTransferText::limitExceeded);

  std::vector<Pushed> offers;
  for (int i = 0; i < 5; ++i) {
    offers.push_back(tree({{"a.txt", "abc"}}));
    offer(offers.back());
  }
  EXPECT_EQ(cancelWords(offers[4].transfer), std::vector<std::optional<std::string>>{"limitExceeded"});
  EXPECT_EQ(inspect(*a_).receiving.size(), 4u);
}

TEST_F(FileTransferReceivingTest, AReceivedCancelShowsItsWordsTextOnceAndIsNeverAnswered) {
  Pushed pushed = tree({{"a.txt", "abc"}});
  offer(pushed);
  auto cancel = fromRaw(WireCommand::fileCancel, pushed.transfer);
  cancel.fileFailure = std::string("integrity");
  write(cancel);
  write(cancel);
  const FileTransferText text = FileTransferText::changedWhileCopying;
  EXPECT_EQ(a_->statuses.back(), text);
  EXPECT_EQ(a_->progressTexts(Phase::failed), std::vector{text});
  EXPECT_TRUE(cancelWords(pushed.transfer).empty());
  EXPECT_TRUE(std::filesystem::is_empty(a_->root() / "Incoming"));
}

TEST_F(FileTransferReceivingTest, APeerWideCancelFailsEachOfThePeersTransfersOnce) {
  const Uuid announced = Uuid::random();
  write(fromRaw(WireCommand::filePreparing, announced));
  EXPECT_EQ(a_->progressTexts(Phase::listing), std::vector{FileTransferText::listingIncoming});
  const Uuid uploading = Uuid::random();
  auto start = fromRaw(WireCommand::fileManifestStart, uploading);
  start.offset = 100;
  write(start);
  Pushed receiving = tree({{"a.txt", "abc"}});
  offer(receiving);
  // Announced and then received: still one row.
  write(fromRaw(WireCommand::filePreparing, receiving.transfer));

  write(fromRaw(WireCommand::fileCancel));
  std::set<Uuid> failed;
  for (const auto& event : a_->progress) {
    if (event.phase == Phase::failed) {
      EXPECT_EQ(event.message, kStopped);
      EXPECT_TRUE(failed.insert(event.id).second);
    }
  }
  EXPECT_EQ(failed, (std::set{announced, uploading, receiving.transfer}));
  const auto seen = inspect(*a_);
  EXPECT_TRUE(seen.announced.empty() && seen.manifests.empty() && seen.receiving.empty());
  EXPECT_TRUE(sentToRaw(WireCommand::fileCancel).empty());
}

TEST_F(FileTransferReceivingTest, HistoryKeepsFourTransfersAndRemovesOlderOnesEvenWhenReadOnly) {
  std::vector<std::filesystem::path> folders;
  for (int i = 0; i < 5; ++i) {
    // The first tree's folder arrives read-only.
    Pushed pushed = tree({{"a.txt", std::string(1024, 'x')}}, i == 0 ? 0555 : 0755);
    push(pushed);
    ASSERT_EQ(countOf(WireCommand::fileReady, pushed.transfer), 1u) << i;
    folders.push_back(a_->published.back()[0].parent_path());
  }
  EXPECT_FALSE(std::filesystem::exists(folders[0]));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(std::filesystem::exists(folders[static_cast<std::size_t>(i)] / "box")) << i;
  EXPECT_EQ(inspect(*a_).committed, std::vector(folders.begin() + 1, folders.end()));
}

TEST_F(FileTransferReceivingTest, ARefusedPublicationReleasesTheFilesAndCancelsAtThePeer) {
  a_->publishAnswer = false;
  Pushed pushed = tree({{"a.txt", "abc"}});
  push(pushed);
  EXPECT_EQ(cancelWords(pushed.transfer), std::vector<std::optional<std::string>>{"unavailable"});
  EXPECT_EQ(countOf(WireCommand::fileReady, pushed.transfer), 0u);
  EXPECT_TRUE(a_->ready.empty());
  EXPECT_TRUE(std::filesystem::is_empty(a_->root() / "Incoming"));
  EXPECT_TRUE(inspect(*a_).committed.empty());
}

TEST_F(FileTransferReceivingTest, APermissionWithdrawnWhileTheCommitWaitsToBePublishedReleasesTheFiles) {
  Pushed pushed = tree({{"a.txt", "abc"}});
  offer(pushed);
  file(pushed, pushed.contents.begin()->first, "abc");
  raw->send(frame(fromRaw(WireCommand::fileCommit, pushed.transfer)), [](std::optional<NetworkError>) {});
  // Carry the commit to A without running A's main queue: the commit runs
  // and its publication waits on the main queue.
  for (int round = 0; round < 10; ++round) {
    raw_->laneQueue.drain();
    a_->device.laneQueue.drain();
  }
  a_->files->allow(peer(), false);
  a_->device.laneQueue.drain();
  pump();
  EXPECT_TRUE(a_->published.empty());
  EXPECT_TRUE(a_->ready.empty());
  EXPECT_EQ(cancelWords(pushed.transfer), std::vector<std::optional<std::string>>{"unavailable"});
  EXPECT_TRUE(std::filesystem::is_empty(a_->root() / "Incoming"));
  EXPECT_TRUE(inspect(*a_).committed.empty());
}

TEST_F(FileTransferReceivingTest, ChunkProgressIsPacedButTheFirstPieceAlwaysShows) {
  Pushed pushed = tree({{"a.txt", "abcdef"}});
  offer(pushed);
  const Uuid entry = pushed.contents.begin()->first;
  auto begin = fromRaw(WireCommand::fileBegin, pushed.transfer);
  begin.entry = entry;
  write(begin);
  a_->progress.clear();
  chunk(pushed, entry, 0, "ab");
  advance(0.1);
  chunk(pushed, entry, 2, "cd");
  ASSERT_EQ(a_->progress.size(), 1u);
  EXPECT_EQ(a_->progress[0].bytes, 2u);
  advance(0.06);
  chunk(pushed, entry, 4, "ef");
  ASSERT_EQ(a_->progress.size(), 2u);
  EXPECT_EQ(a_->progress[1].bytes, 6u);
  EXPECT_EQ(a_->progress[1].total, 6u);
}

TEST_F(FileTransferReceivingTest, CancellingAPushRowShowsThePushTextAndLeavesTheEngineAlone) {
  Pushed pushed = tree({{"a.txt", "abc"}});
  offer(pushed);
  a_->files->cancelTransfer(pushed.transfer, peer());
  pump();
  EXPECT_TRUE(a_->engine->cancelled.empty());
  EXPECT_EQ(a_->progressTexts(Phase::failed), std::vector{kStopped});
  EXPECT_EQ(cancelWords(pushed.transfer), std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_TRUE(std::filesystem::is_empty(a_->root() / "Incoming"));
}

TEST_F(FileTransferReceivingTest, StopFailsOpenRowsButKeepsTheHistory) {
  Pushed done = tree({{"a.txt", "abc"}});
  push(done);
  const auto kept = a_->published.at(0)[0];
  Pushed open = tree({{"a.txt", "abc"}});
  offer(open);
  a_->files->stop();
  pump();
  EXPECT_EQ(a_->progress.back().id, open.transfer);
  EXPECT_EQ(a_->progress.back().message, kStopped);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(a_->root() / "Incoming"), {}), 1);
  EXPECT_EQ(inspect(*a_).committed.size(), 1u);
}

TEST_F(FileTransferReceivingTest, ALostConnectionFailsAnAnnouncedAndReceivingTransferOnce) {
  Pushed pushed = tree({{"a.txt", "abc"}});
  write(fromRaw(WireCommand::filePreparing, pushed.transfer));
  offer(pushed);
  raw->cancel();
  pump();
  EXPECT_EQ(a_->progressTexts(Phase::failed), std::vector{FileTransferText::connectionLost});
  EXPECT_TRUE(std::filesystem::is_empty(a_->root() / "Incoming"));
}

TEST_F(FileTransferReceivingTest, StreamingMessagesOfAPeerNoLongerAllowedAreRevoked) {
  Pushed pushed = tree({{"a.txt", "abc"}});
  offer(pushed);
  a_->files->allow(peer(), false);
  pump();
  // The peer-wide cancel of the withdrawal, then the refusal of the next piece.
  file(pushed, pushed.contents.begin()->first, "abc");
  EXPECT_EQ(cancelWords(pushed.transfer), std::vector<std::optional<std::string>>{"revoked"});
  EXPECT_TRUE(std::filesystem::is_empty(a_->root() / "Incoming"));
}

}  // namespace
}  // namespace quandrel::testing
