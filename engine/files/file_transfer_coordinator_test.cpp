#include "engine/files/file_transfer_coordinator.h"

#include <gtest/gtest.h>

#include "engine/files/file_transfer_test_fixture.h"
#include "engine/wire/binary_paste_piece.h"

namespace quandrel::testing {
namespace {

using Phase = FileTransferProgress::Phase;
constexpr std::uint64_t kGiB = 1073741824;

TEST(FileTransferHistoryTest, EvictionKeepsFourWithinTheByteLimitAndAlwaysTheNewest) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;  // oldest first
    std::size_t maxCount;
    std::uint64_t maxBytes;
    std::size_t evicted;
  };
  const Case cases[] = {
      {"no sizes", {}, 4, 10 * kGiB, 0},
      {"one size above the limit", {20 * kGiB}, 4, 10 * kGiB, 0},
      {"five of 1 GiB", {kGiB, kGiB, kGiB, kGiB, kGiB}, 4, 10 * kGiB, 1},
      {"6 GiB then 5 GiB", {6 * kGiB, 5 * kGiB}, 4, 10 * kGiB, 1},
      {"four of 3 GiB", {3 * kGiB, 3 * kGiB, 3 * kGiB, 3 * kGiB}, 4, 10 * kGiB, 1},
      {"newest alone above the limit", {1, 20 * kGiB}, 4, 10 * kGiB, 1},
      {"count of one", {1, 2, 3}, 1, 10 * kGiB, 2},
      {"count of zero", {1, 2, 3}, 0, 10 * kGiB, 2},
      {"overflowing sum", {kMax, kMax}, 4, kMax, 1},
      {"within both limits", {1, 2, 3}, 4, 10 * kGiB, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileTransferCoordinator::historyEvictionCount(c.sizes, c.maxCount, c.maxBytes), c.evicted) << c.name;
  }
}

class FileTransferFrontTest : public FileTransferTest {};

TEST_F(FileTransferFrontTest, RootIsForcedPrivateAndAnUnmakeableRootFailsConstruction) {
  TempTree tree;
  tree.folder("wide", 0755);
  tree.file("plain", "not a folder");
  Device& device = addDevice(0, 1);
  const auto make = [&](const std::filesystem::path& root) {
    FileTransferCoordinator::Options options;
    options.root = root;
    return FileTransferCoordinator::make(device.identity, options,
                                         {device.services(), [](PeerTransport&, auto permissions, const auto&) {
                                            return std::make_shared<RecordingPasteEngine>(std::move(permissions));
                                          }});
  };
  // The label spelled with append: GCC 12 at -O3 reports a false
  // -Warray-bounds inside `std::string&& + "literal"`.
  const auto lanes = [&] {
    const std::string label = std::string(PeerTransport::kQueueLabelPrefix).append("42472");
    return std::count(device.labels.begin(), device.labels.end(), label);
  };
  make(tree.path("wide")).reset();
  EXPECT_EQ(tree.mode("wide"), 0700u);
  EXPECT_EQ(lanes(), 1);
  EXPECT_THROW(make(tree.path("plain/Transfers")), std::filesystem::filesystem_error);
  // No lane was made for the failed one.
  EXPECT_EQ(lanes(), 1);
  pump();
}

TEST_F(FileTransferFrontTest, ReadinessRecordsTheEpochTellsTheEngineAndSendsCapabilities) {
  makeSides(true);
  connectRaw();
  ASSERT_EQ(a_->engine->connections.size(), 1u);
  EXPECT_EQ(a_->engine->connections[0], std::pair(raw_->identity->id(), rawEpoch));
  EXPECT_TRUE(a_->engine->allowedAtConnection[0]);
  EXPECT_EQ(a_->connected, std::vector{raw_->identity->id()});
  const auto capabilities = sentToRaw(WireCommand::fileCapabilities);
  ASSERT_EQ(capabilities.size(), 1u);
  EXPECT_EQ(capabilities[0].version, 1);
  EXPECT_EQ(capabilities[0].appVersion, 2);
  EXPECT_EQ(capabilities[0].fileVersion, 3);
  EXPECT_EQ(capabilities[0].filePasteVersion, 1);
  EXPECT_FALSE(capabilities[0].transfer);
  EXPECT_TRUE(a_->files->isAllowed(raw_->identity->id(), rawEpoch));
  EXPECT_FALSE(a_->files->isAllowed(raw_->identity->id(), Uuid::random()));
  EXPECT_FALSE(a_->files->isAllowed(raw_->identity->id(), std::nullopt));
}

TEST_F(FileTransferFrontTest, PasteMessagesReachTheEngineOnlyWithTheRecordedEpoch) {
  makeSides(true);
  connectRaw();
  struct Case {
    const char* name;
    std::optional<Uuid> epoch;
    bool delivered;
  };
  const Case cases[] = {
      {"current epoch", rawEpoch, true},
      {"no epoch", std::nullopt, false},
      {"an earlier connection's epoch", Uuid::random(), false},
  };
  for (const auto& c : cases) {
    a_->engine->received.clear();
    WireMessage offer(WireCommand::pasteOffer, c.epoch);
    offer.transfer = Uuid::random();
    write(offer);
    EXPECT_EQ(a_->engine->received.size(), c.delivered ? 1u : 0u) << c.name;
  }
  // A paste message is the engine's alone: no push refusal for it.
  EXPECT_TRUE(sentToRaw(WireCommand::fileCancel).empty());
}

// Once the connection's epoch is recorded, a paste message reaches the
// engine on the lane's queue: no turn of the main queue (the program's
// window thread) per message.
TEST_F(FileTransferFrontTest, APasteMessageOfARecordedConnectionSkipsTheMainQueue) {
  makeSides(true);
  connectRaw();
  a_->engine->received.clear();
  WireMessage offer(WireCommand::pasteOffer, rawEpoch);
  offer.transfer = Uuid::random();
  raw->send(frame(offer), [](std::optional<NetworkError>) {});
  for (int round = 0; round < 100 && a_->engine->received.empty(); ++round) {
    raw_->laneQueue.drain();
    a_->device.laneQueue.drain();
  }
  ASSERT_EQ(a_->engine->received.size(), 1u);
  EXPECT_EQ(a_->engine->received[0].second.transfer, offer.transfer);
  pump();
  EXPECT_EQ(a_->engine->received.size(), 1u);
}

// File content in its binary form ("QDP1") reaches the engine as the
// "pasteChunk" it stands for, of the peer's current connection; anything
// else in binary on the file lane is refused there and reaches nothing.
TEST_F(FileTransferFrontTest, ABinaryPieceReachesTheEngineAsAChunkOfTheCurrentConnection) {
  makeSides(true);
  connectRaw();
  a_->engine->received.clear();
  const Uuid transfer = Uuid::random();
  const Uuid entry = Uuid::random();
  const Bytes data(300, 0x5a);
  const auto record = BinaryPastePiece::encode(transfer, entry, 4096, data, 70000);
  ASSERT_TRUE(record);
  raw->send(FrameDecoder::encode(*record, 1 << 24), [](std::optional<NetworkError>) {});
  pump();
  ASSERT_EQ(a_->engine->received.size(), 1u);
  const WireMessage& chunk = a_->engine->received[0].second;
  EXPECT_EQ(chunk.command(), WireCommand::pasteChunk);
  EXPECT_EQ(chunk.epoch, rawEpoch);
  EXPECT_EQ(chunk.transfer, transfer);
  EXPECT_EQ(chunk.entry, entry);
  EXPECT_EQ(chunk.offset, 4096u);
  EXPECT_EQ(chunk.fileTotalBytes, 70000u);
  EXPECT_EQ(chunk.data, data);

  Bytes broken = *record;
  broken[BinaryPastePiece::kHeaderBytes - 9] = 7;  // flags no piece has
  raw->send(FrameDecoder::encode(broken, 1 << 24), [](std::optional<NetworkError>) {});
  pump();
  EXPECT_EQ(a_->engine->received.size(), 1u);
}

TEST_F(FileTransferFrontTest, AMessageRightBehindTheHelloFindsTheEpochRecorded) {
  makeSides(true);
  a_->files->start();
  pump();
  raw = dialRaw(*raw_, net::Endpoint{address(1), kPort});
  a_->files->allow(raw_->identity->id(), true);
  rawEpoch = Uuid::random();
  // Read by the lane in one go, before the main queue handles the readiness.
  WireMessage offer(WireCommand::pasteOffer, rawEpoch);
  offer.transfer = Uuid::random();
  WireMessage clear(WireCommand::pasteClear, rawEpoch);
  Bytes all = frame(WireMessage("hello", rawEpoch));
  for (const auto& message : {offer, clear}) {
    const Bytes framed = frame(message);
    all.insert(all.end(), framed.begin(), framed.end());
  }
  raw->send(std::move(all), [](std::optional<NetworkError>) {});
  pump();
  // Both, in their order, though the epoch is recorded while they are on their way.
  ASSERT_EQ(a_->engine->received.size(), 2u);
  EXPECT_EQ(a_->engine->received[0].second.kind, "pasteOffer");
  EXPECT_EQ(a_->engine->received[1].second.kind, "pasteClear");
}

// A push message read together with the hello is handled behind the lane's
// ready report on the coordinator's queue, without a turn of the main queue
// (the program's window thread).
TEST_F(FileTransferFrontTest, APushMessageRightBehindTheHelloSkipsTheMainQueue) {
  makeSides(true);
  a_->files->start();
  pump();
  raw = dialRaw(*raw_, net::Endpoint{address(1), kPort});
  rawEpoch = Uuid::random();
  WireMessage capabilities(WireCommand::fileCapabilities, rawEpoch);
  capabilities.appVersion = 2;
  capabilities.fileVersion = 3;
  Bytes all = frame(WireMessage("hello", rawEpoch));
  const Bytes framed = frame(capabilities);
  all.insert(all.end(), framed.begin(), framed.end());
  raw->send(std::move(all), [](std::optional<NetworkError>) {});
  std::optional<FileTransferCoordinator::Inspection> seen;
  for (int round = 0; round < 100; ++round) {
    if (round == 50) a_->files->inspect([&](const auto& inspection) { seen = inspection; });
    raw_->drainOnce();
    a_->device.pathQueue.drain();
    a_->device.laneQueue.drain();
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->fileVersions, (std::map<Uuid, std::int64_t>{{raw_->identity->id(), 3}}));
}

TEST_F(FileTransferFrontTest, CapabilitiesAreRecordedOnlyFromTheCurrentConnection) {
  makeSides(true);
  connectRaw();
  enum class Epoch { current, none, other };
  struct Case {
    const char* name;
    Epoch epoch;
    std::optional<std::int64_t> appVersion;
    std::optional<std::int64_t> fileVersion;
    std::optional<std::int64_t> recorded;
  };
  const Case cases[] = {
      {"version 3", Epoch::current, 2, 3, 3},
      {"version 1 records 2", Epoch::current, 2, 1, 2},
      {"no file version records 2", Epoch::current, 2, std::nullopt, 2},
      {"app version 1 is ignored", Epoch::current, 1, 3, std::nullopt},
      {"no epoch is ignored", Epoch::none, 2, 3, std::nullopt},
      {"another epoch is ignored", Epoch::other, 2, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh connection each time: its close forgets the recorded version.
    raw->cancel();
    pump();
    connectRaw();
    WireMessage capabilities(WireCommand::fileCapabilities);
    if (c.epoch == Epoch::current) capabilities.epoch = rawEpoch;
    if (c.epoch == Epoch::other) capabilities.epoch = Uuid::random();
    capabilities.appVersion = c.appVersion;
    capabilities.fileVersion = c.fileVersion;
    write(capabilities);
    const auto versions = inspect(*a_).fileVersions;
    const auto found = versions.find(raw_->identity->id());
    EXPECT_EQ(found == versions.end() ? std::nullopt : std::optional(found->second), c.recorded) << c.name;
  }
}

TEST_F(FileTransferFrontTest, PasteOnlyRefusesPushMessagesOfATransferOnce) {
  makeSides(true);
  connectRaw();
  TempTree source;
  TransferEntry entry{Uuid::random(), {"a.txt"}, TransferEntry::Kind::file, 1, std::string(64, 'a'), {}, 0644};
  struct Case {
    const char* name;
    WireMessage message;
    bool refused;
  };
  WireMessage offer = fromRaw(WireCommand::fileOffer, Uuid::random());
  offer.manifest = FileManifest(Uuid::random(), {entry}, false);
  WireMessage chunk = fromRaw(WireCommand::fileChunk, Uuid::random());
  chunk.entry = entry.id;
  chunk.offset = 0;
  chunk.data = Bytes{1};
  const Case cases[] = {
      {"offer", offer, true},
      {"chunk", chunk, true},
      {"accept", fromRaw(WireCommand::fileAccept, Uuid::random()), true},
      {"cancel of a transfer", fromRaw(WireCommand::fileCancel, Uuid::random()), false},
      {"peer-wide cancel", fromRaw(WireCommand::fileCancel), false},
      {"offer without transfer", fromRaw(WireCommand::fileOffer), false},
  };
  for (const auto& c : cases) {
    const auto before = sentToRaw(WireCommand::fileCancel).size();
    write(c.message);
    const auto cancels = sentToRaw(WireCommand::fileCancel);
    ASSERT_EQ(cancels.size(), before + (c.refused ? 1 : 0)) << c.name;
    if (!c.refused) continue;
    EXPECT_EQ(cancels.back().transfer, c.message.transfer) << c.name;
    EXPECT_EQ(cancels.back().fileFailure, std::optional<std::string>("unavailable")) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(a_->root() / "Incoming"));
  EXPECT_TRUE(a_->statuses.empty());
  EXPECT_TRUE(a_->progress.empty());
}

TEST_F(FileTransferFrontTest, ClosingAPeerTellsTheEngineAndTheOwnerWithoutProgress) {
  makeSides(true);
  connectRaw();
  raw->cancel();
  pump();
  EXPECT_EQ(a_->disconnected, std::vector{raw_->identity->id()});
  EXPECT_EQ(a_->engine->calls, std::vector<std::string>{"disconnected"});
  EXPECT_FALSE(a_->files->canSend(raw_->identity->id()));
  EXPECT_FALSE(a_->files->isAllowed(raw_->identity->id(), rawEpoch));
  EXPECT_TRUE(a_->progress.empty());
}

TEST_F(FileTransferFrontTest, WithdrawingAnAllowedPeerCancelsPeerWideAndForbidsItsPastes) {
  makeSides(true);
  connectRaw(false);
  const Uuid peer = raw_->identity->id();
  // Never allowed: nothing goes to the peer and the engine is left alone.
  a_->files->allow(peer, false);
  pump();
  EXPECT_TRUE(sentToRaw(WireCommand::fileCancel).empty());
  EXPECT_TRUE(a_->engine->calls.empty());

  a_->files->allow(peer, true);
  pump();
  EXPECT_TRUE(a_->files->isAllowed(peer, rawEpoch));
  a_->files->allow(peer, false);
  pump();
  const auto cancels = sentToRaw(WireCommand::fileCancel);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_FALSE(cancels[0].transfer);
  EXPECT_FALSE(cancels[0].fileFailure);
  EXPECT_EQ(a_->engine->calls, std::vector<std::string>{"forbidden"});
  EXPECT_FALSE(a_->files->isAllowed(peer, rawEpoch));
}

TEST_F(FileTransferFrontTest, OwnerOperationsReachTheEngine) {
  makeSides(true);
  const Uuid peer = Uuid::random();
  a_->files->allowSending(peer, true);
  a_->files->advertise({"file:///tmp/a"}, peer, std::nullopt);
  a_->files->paste(peer, Uuid::random(), "/tmp");
  a_->files->resolveConflict(Uuid::random(), peer, FileConflictChoice::skipAll);
  pump();
  EXPECT_EQ(a_->engine->calls, (std::vector<std::string>{"allowSending", "advertise", "paste", "resolveConflict"}));
  EXPECT_EQ(a_->engine->peers, std::vector<Uuid>(4, peer));
}

TEST_F(FileTransferFrontTest, EngineReportsAreRelayed) {
  makeSides(true);
  std::vector<std::pair<std::optional<Uuid>, std::vector<std::string>>> selections;
  std::vector<std::optional<ClipboardSourceRevision>> revisions;
  std::vector<std::vector<std::string>> pasted;
  a_->files->onSelection = [&](const Uuid&, const std::optional<Uuid>& id, const std::vector<std::string>& names) {
    selections.emplace_back(id, names);
  };
  a_->files->onClipboardSelection = [&](const Uuid&, const std::optional<Uuid>&,
                                        const std::optional<ClipboardSourceRevision>& revision) {
    revisions.push_back(revision);
  };
  a_->files->onPasted = [&](const Uuid&, const std::vector<std::string>& items) { pasted.push_back(items); };
  const Uuid peer = Uuid::random();
  const Uuid offer = Uuid::random();
  const ClipboardSourceRevision revision{Uuid::random(), 7};
  auto& reports = a_->engine->reports;
  reports.onOffer(peer, OnDemandPasteEngine::Offer{offer, {"a", "b"}, revision});
  reports.onOffer(peer, std::nullopt);
  reports.onProgress(FileTransferProgress{offer, peer, Phase::ready, 1, 1, FileTransferText::copyComplete});
  reports.onComplete(peer, {"/tmp/a"});
  ASSERT_EQ(selections.size(), 2u);
  EXPECT_EQ(selections[0], std::pair(std::optional(offer), std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(selections[1], std::pair(std::optional<Uuid>(), std::vector<std::string>{}));
  EXPECT_EQ(revisions, (std::vector<std::optional<ClipboardSourceRevision>>{revision, std::nullopt}));
  EXPECT_EQ(a_->progressTexts(Phase::ready), std::vector{FileTransferText::copyComplete});
  EXPECT_EQ(pasted, std::vector<std::vector<std::string>>{{"/tmp/a"}});
}

TEST_F(FileTransferFrontTest, CancellingARowThatIsNoPushTransferGoesToTheEngineAndStillCancelsAtThePeer) {
  makeSides(true);
  connectRaw();
  const Uuid transfer = Uuid::random();
  a_->files->cancelTransfer(transfer, raw_->identity->id());
  pump();
  EXPECT_EQ(a_->engine->cancelled, std::vector{transfer});
  const auto cancels = sentToRaw(WireCommand::fileCancel);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].transfer, transfer);
  EXPECT_FALSE(cancels[0].fileFailure);
  // The engine reports that row; the coordinator adds nothing.
  EXPECT_TRUE(a_->progress.empty());
}

TEST_F(FileTransferFrontTest, StopForgetsPeersAndStopsTheLaneAndASecondStopIsHarmless) {
  makeSides(true);
  connectRaw();
  a_->files->stop();
  pump();
  EXPECT_EQ(a_->engine->calls, std::vector<std::string>{"disconnected"});
  EXPECT_FALSE(a_->files->canSend(raw_->identity->id()));
  EXPECT_TRUE(raw->peer() == nullptr || raw->peer()->state().phase == ConnectionState::Phase::cancelled);
  a_->files->stop();
  pump();
  EXPECT_EQ(a_->engine->calls, std::vector<std::string>{"disconnected"});
  // The owner allows again after a new start.
  connectRaw(false);
  EXPECT_FALSE(a_->files->isAllowed(raw_->identity->id(), rawEpoch));
}

// The program's road: copied files offered by name, pulled on paste, through
// both coordinators in paste-only mode and the real paste engine.
TEST_F(FileTransferFrontTest, AnOfferIsPastedThroughBothCoordinatorsWithTheProgramsEngine) {
  makeSides(true, true);
  b_->folders.file("copied/note.txt", "pasted text");
  a_->folders.folder("dest");
  connectPair();
  b_->files->allowSending(a_->id(), true);
  b_->files->advertise({b_->folders.url("copied/note.txt")}, a_->id(), std::nullopt);
  pump();
  ASSERT_FALSE(a_->selections.empty());
  ASSERT_TRUE(a_->selections.back().first);
  EXPECT_EQ(a_->selections.back().second, std::vector<std::string>{"note.txt"});

  a_->files->paste(b_->id(), *a_->selections.back().first, a_->folders.url("dest"));
  // B's stream runs on the engine's worker threads: wait for its hops.
  for (int round = 0; round < 400 && a_->pasted.empty(); ++round) {
    pump();
    b_->device.laneQueue.waitAndDrain(0.05);
  }
  pump();
  ASSERT_EQ(a_->pasted.size(), 1u);
  EXPECT_EQ(a_->folders.read("dest/note.txt"), "pasted text");
  EXPECT_TRUE(a_->progressTexts(Phase::failed).empty());

  // Withdrawing receiving from B clears B's offer here and tells B.
  a_->files->allow(b_->id(), false);
  pump();
  ASSERT_FALSE(a_->selections.back().first);
}

}  // namespace
}  // namespace quandrel::testing
