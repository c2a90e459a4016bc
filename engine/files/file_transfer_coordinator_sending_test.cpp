#include <gtest/gtest.h>

#include <algorithm>

#include "engine/files/file_transfer_coordinator.h"
#include "engine/files/file_transfer_test_fixture.h"
#include "runtime/sha256.h"

namespace quandrel::testing {
namespace {

using Phase = FileTransferProgress::Phase;
using T = FileTransferText;
constexpr T kUnavailable = T::transferUnavailable;

bool contains(const std::vector<UserText<T>>& statuses, T text) {
  return std::find(statuses.begin(), statuses.end(), UserText<T>(text)) != statuses.end();
}

class FileTransferSendingTest : public FileTransferTest {
protected:
  // Three files in "sel/box" on A: one of three pieces, one short, one empty.
  void makeSelection(FileSide& side, bool link = false) {
    big = std::string(70000, 'q');
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
    side.folders.file("sel/box/big.bin", big);
    side.folders.file("sel/box/small.txt", "small");
    side.folders.file("sel/box/empty", "");
    if (link) side.folders.link("sel/box/link", "small.txt");
  }
  std::vector<std::string> selection(FileSide& side) const { return {side.folders.url("sel/box")}; }

  bool outgoingEmpty(FileSide& side) const {
    const auto folder = side.root() / "Outgoing";
    return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
  }

  std::string big;
};

TEST_F(FileTransferSendingTest, TwoMachinesPushATreeEndToEnd) {
  makeSides(false);
  makeSelection(*a_, true);
  connectPair();
  ASSERT_EQ(inspect(*a_).fileVersions.at(b_->id()), 3);

  a_->files->send(selection(*a_), b_->id());
  pump();
  ASSERT_EQ(b_->published.size(), 1u);
  const auto box = b_->published[0].at(0);
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(box / "big.bin"), big);
  EXPECT_EQ(read(box / "small.txt"), "small");
  EXPECT_EQ(std::filesystem::file_size(box / "empty"), 0u);
  EXPECT_EQ(std::filesystem::read_symlink(box / "link"), "small.txt");

  EXPECT_EQ(a_->statuses.front(), T::listingSelected);
  EXPECT_TRUE(contains(a_->statuses, T::waitingForAccept));
  EXPECT_EQ(a_->statuses.back(), T::peerReady);
  EXPECT_EQ(b_->progressTexts(Phase::listing).size(), 1u);
  EXPECT_EQ(b_->progressTexts(Phase::ready).size(), 1u);
  EXPECT_TRUE(b_->progressTexts(Phase::failed).empty());
  const auto seen = inspect(*a_);
  EXPECT_TRUE(seen.sending.empty() && seen.preparing.empty() && seen.waitingForAccept.empty());
  EXPECT_TRUE(outgoingEmpty(*a_));
  EXPECT_TRUE(inspect(*b_).receiving.empty());
}

class FileTransferSendingToRawTest : public FileTransferSendingTest {
protected:
  void SetUp() override {
    makeSides(false);
    makeSelection(*a_);
    connectRaw();
  }
  const Uuid& peer() const { return raw_->identity->id(); }

  // Sends the selection to R, a peer of version 1 (it never told its
  // capabilities), and answers the transfer of its inline offer.
  Uuid offerToRaw() {
    a_->files->send(selection(*a_), peer());
    pump();
    const auto offers = sentToRaw(WireCommand::fileOffer);
    return offers.empty() ? Uuid() : *offers.back().transfer;
  }
  std::vector<std::optional<std::string>> cancelWords(const Uuid& transfer) const {
    std::vector<std::optional<std::string>> words;
    for (const auto& message : sentToRaw(WireCommand::fileCancel)) {
      if (message.transfer == transfer) words.push_back(message.fileFailure.optional());
    }
    return words;
  }
};

TEST_F(FileTransferSendingToRawTest, AVersionOnePeerGetsAnInlineOfferAndThePiecesAfterItsAccept) {
  const Uuid transfer = offerToRaw();
  const auto offers = sentToRaw(WireCommand::fileOffer);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_TRUE(sentToRaw(WireCommand::filePreparing).empty());
  EXPECT_EQ(offers[0].manifest->version, 1);
  EXPECT_EQ(a_->statuses.front(), T::preparingSelected);
  EXPECT_EQ(a_->statuses.back(), T::waitingForAccept);

  write(fromRaw(WireCommand::fileAccept, transfer));
  EXPECT_EQ(sentToRaw(WireCommand::fileBegin).size(), 3u);
  const auto chunks = sentToRaw(WireCommand::fileChunk);
  ASSERT_EQ(chunks.size(), 4u);  // 3 of the big file, 1 of the small one, none of the empty one
  std::string bigSent;
  for (const auto& chunk : chunks) {
    EXPECT_LE(chunk.data->size(), FileTransferCoordinator::kPieceBytes);
    if (chunk.data->size() != 5) bigSent.append(chunk.data->begin(), chunk.data->end());
  }
  EXPECT_EQ(bigSent, big);
  for (const auto& end : sentToRaw(WireCommand::fileEnd)) EXPECT_FALSE(end.fileDigest);
  EXPECT_EQ(sentToRaw(WireCommand::fileCommit).size(), 1u);
  EXPECT_EQ(inspect(*a_).sending, std::set{transfer});

  write(fromRaw(WireCommand::fileReady, transfer));
  EXPECT_EQ(a_->statuses.back(), T::peerReady);
  EXPECT_TRUE(inspect(*a_).sending.empty());
  EXPECT_TRUE(outgoingEmpty(*a_));
  EXPECT_TRUE(sentToRaw(WireCommand::fileCancel).empty());
}

TEST_F(FileTransferSendingToRawTest, TheOfferFollowsThePeersRecordedVersion) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> fileVersion;  // told in capabilities; none: never told
    bool inlineOffer;
    bool announced;
    bool digests;
  };
  const Case cases[] = {
      {"never told: version 1", std::nullopt, true, false, false},
      {"version 2", 1, false, false, false},
      {"version 3", 3, false, true, true},
  };
  for (const auto& c : cases) {
    raw->cancel();
    pump();
    connectRaw();
    if (c.fileVersion) {
      auto capabilities = fromRaw(WireCommand::fileCapabilities);
      capabilities.appVersion = 2;
      capabilities.fileVersion = *c.fileVersion;
      write(capabilities);
    }
    a_->files->send(selection(*a_), peer());
    pump();
    const auto offers = sentToRaw(WireCommand::fileOffer);
    const auto starts = sentToRaw(WireCommand::fileManifestStart);
    ASSERT_EQ(offers.size() + starts.size(), 1u) << c.name;
    EXPECT_EQ(offers.size(), c.inlineOffer ? 1u : 0u) << c.name;
    EXPECT_EQ(sentToRaw(WireCommand::filePreparing).size(), c.announced ? 1u : 0u) << c.name;
    const Uuid transfer = c.inlineOffer ? *offers[0].transfer : *starts[0].transfer;
    if (!c.inlineOffer) {
      // The JSON length travels in the start; the pieces add up to it, in order.
      std::uint64_t offset = 0;
      for (const auto& piece : sentToRaw(WireCommand::fileManifestChunk)) {
        EXPECT_EQ(piece.offset, offset) << c.name;
        offset += piece.data->size();
      }
      EXPECT_EQ(offset, starts[0].offset) << c.name;
      EXPECT_EQ(sentToRaw(WireCommand::fileManifestEnd).size(), 1u) << c.name;
    }
    write(fromRaw(WireCommand::fileAccept, transfer));
    const auto ends = sentToRaw(WireCommand::fileEnd);
    ASSERT_EQ(ends.size(), 3u) << c.name;
    for (const auto& end : ends) EXPECT_EQ(end.fileDigest.optional().has_value(), c.digests) << c.name;
    EXPECT_EQ(sentToRaw(WireCommand::fileCommit).size(), 1u) << c.name;
    EXPECT_TRUE(std::any_of(a_->statuses.begin(), a_->statuses.end(), [](const UserText<T>& status) {
      return status.kind == T::sending && status.arguments.size() == 2;
    })) << c.name;
  }
}

TEST_F(FileTransferSendingToRawTest, ALinkCannotGoToAVersionOnePeerAndNothingIsSent) {
  a_->folders.link("sel/box/link", "small.txt");
  offerToRaw();
  EXPECT_EQ(a_->statuses.back(), T::updateBoth);
  EXPECT_TRUE(sentToRaw(WireCommand::fileOffer).empty());
  EXPECT_TRUE(sentToRaw(WireCommand::fileCancel).empty());
  EXPECT_TRUE(outgoingEmpty(*a_));
}

TEST_F(FileTransferSendingToRawTest, AnOfferNotAcceptedWithin30SecondsIsCancelledAndALateAcceptStartsNothing) {
  const Uuid transfer = offerToRaw();
  advance(29.9, 0.5);
  EXPECT_TRUE(cancelWords(transfer).empty());
  advance(0.2);
  EXPECT_EQ(cancelWords(transfer), std::vector<std::optional<std::string>>{"unavailable"});
  EXPECT_EQ(a_->statuses.back(), kUnavailable);
  write(fromRaw(WireCommand::fileAccept, transfer));
  EXPECT_TRUE(sentToRaw(WireCommand::fileBegin).empty());
  EXPECT_EQ(cancelWords(transfer).size(), 1u);
  EXPECT_TRUE(outgoingEmpty(*a_));
}

TEST_F(FileTransferSendingToRawTest, ThePeersOwnCancelEndsTheStreamSilently) {
  const Uuid transfer = offerToRaw();
  // Both arrive together: the cancel is handled while the first piece is out.
  auto cancel = fromRaw(WireCommand::fileCancel, transfer);
  cancel.fileFailure = std::string("integrity");
  raw->send(frame(fromRaw(WireCommand::fileAccept, transfer)), [](std::optional<NetworkError>) {});
  raw->send(frame(cancel), [](std::optional<NetworkError>) {});
  pump();
  EXPECT_EQ(sentToRaw(WireCommand::fileBegin).size(), 1u);
  EXPECT_TRUE(sentToRaw(WireCommand::fileChunk).empty());
  EXPECT_TRUE(cancelWords(transfer).empty());
  EXPECT_FALSE(contains(a_->statuses, kStopped));
  EXPECT_EQ(a_->statuses.back(), T::changedWhileCopying);
  EXPECT_TRUE(outgoingEmpty(*a_));
}

TEST_F(FileTransferSendingToRawTest, TheUsersCancelOfAnOfferSendsOneCancelAndNothingStreams) {
  const Uuid transfer = offerToRaw();
  raw->send(frame(fromRaw(WireCommand::fileAccept, transfer)), [](std::optional<NetworkError>) {});
  a_->files->cancelTransfer(transfer, peer());
  pump();
  EXPECT_EQ(cancelWords(transfer), std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_TRUE(sentToRaw(WireCommand::fileCommit).empty());
  EXPECT_TRUE(outgoingEmpty(*a_));
}

TEST_F(FileTransferSendingToRawTest, ASendNotTakenWithinEightSecondsFailsTheTransfer) {
  const Uuid transfer = offerToRaw();
  raw->peer()->holdSends(true);
  write(fromRaw(WireCommand::fileAccept, transfer));
  advance(7.9, 0.5);
  EXPECT_TRUE(cancelWords(transfer).empty());
  EXPECT_EQ(inspect(*a_).sending, std::set{transfer});
  advance(0.2);
  // The begin is still out; the cancel follows it, and nothing else.
  EXPECT_EQ(sentToRaw(WireCommand::fileBegin).size(), 1u);
  EXPECT_TRUE(sentToRaw(WireCommand::fileChunk).empty());
  EXPECT_EQ(cancelWords(transfer), std::vector<std::optional<std::string>>{"unavailable"});
  EXPECT_EQ(a_->statuses.back(), kUnavailable);
  EXPECT_TRUE(inspect(*a_).sending.empty());
  EXPECT_TRUE(outgoingEmpty(*a_));
}

TEST_F(FileTransferSendingToRawTest, AFifthTransferWhileFourAreOfferedIsRefused) {
  for (int i = 0; i < 4; ++i) offerToRaw();
  ASSERT_EQ(sentToRaw(WireCommand::fileOffer).size(), 4u);
  a_->files->send(selection(*a_), peer());
  pump();
  const auto cancels = sentToRaw(WireCommand::fileCancel);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].fileFailure, std::optional<std::string>("limitExceeded"));
  EXPECT_EQ(a_->statuses.back(), T::limitExceeded);
  EXPECT_EQ(sentToRaw(WireCommand::fileOffer).size(), 4u);
}

TEST_F(FileTransferSendingToRawTest, APeerWithoutAConnectionIsRefusedAtOnce) {
  a_->files->send(selection(*a_), Uuid::random());
  pump();
  EXPECT_EQ(a_->statuses, std::vector<UserText<T>>{kStopped});
  EXPECT_TRUE(outgoingEmpty(*a_));
}

TEST_F(FileTransferSendingToRawTest, AnAcceptOnlyCountsFromThePeerTheOfferWentTo) {
  const Uuid transfer = offerToRaw();
  // Another connection of this machine: B's device, speaking raw.
  auto other = dialRaw(b_->device, net::Endpoint{address(1), kPort});
  const Uuid otherEpoch = Uuid::random();
  other->send(frame(WireMessage("hello", otherEpoch)), [](std::optional<NetworkError>) {});
  pump();
  WireMessage foreign(WireCommand::fileAccept, otherEpoch);
  foreign.transfer = transfer;
  other->send(frame(foreign), [](std::optional<NetworkError>) {});
  pump();
  // Refused to its sender alone; R's offer still waits.
  std::vector<std::optional<std::string>> refusals;
  for (const auto& message : sentMessages(*other->peer())) {
    if (message.command() == WireCommand::fileCancel && message.transfer == transfer) {
      refusals.push_back(message.fileFailure.optional());
    }
  }
  EXPECT_EQ(refusals, std::vector<std::optional<std::string>>{"unavailable"});
  EXPECT_TRUE(sentToRaw(WireCommand::fileBegin).empty());
  EXPECT_EQ(inspect(*a_).waitingForAccept, std::set{transfer});
  write(fromRaw(WireCommand::fileAccept, transfer));
  EXPECT_EQ(sentToRaw(WireCommand::fileCommit).size(), 1u);
  EXPECT_TRUE(cancelWords(transfer).empty());
}

}  // namespace
}  // namespace quandrel::testing
