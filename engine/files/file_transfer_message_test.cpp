#include "engine/files/file_transfer_message.h"

#include <functional>

#include <gtest/gtest.h>

#include "runtime/error.h"
#include "runtime/json.h"

namespace quandrel {
namespace {

using E = FileTransferError;
using M = FileTransferMessage;

TransferEntry fileEntry(std::string name, std::uint64_t size = 3) {
  return TransferEntry{Uuid::random(), {std::move(name)}, TransferEntry::Kind::file, size, std::string(64, 'a'), {},
                       0644};
}

FileManifest smallManifest() { return FileManifest(Uuid::random(), {fileEntry("a.txt"), fileEntry("b.txt")}, false); }

std::optional<E> errorOf(const std::function<void()>& action) {
  try {
    action();
    return std::nullopt;
  } catch (const Error<E>& e) {
    return e.code();
  }
}

TEST(FileTransferMessageTest, EveryKindTravelsAndReadsBackUnchanged) {
  const Uuid transfer = Uuid::random();
  const Uuid epoch = Uuid::random();
  const Uuid entry = Uuid::random();
  const M cases[] = {
      M::capabilities(),
      M::make(transfer, M::Preparing{}),
      M::make(transfer, M::Offer{smallManifest()}),
      M::make(transfer, M::ManifestStart{67108864}),
      M::make(transfer, M::ManifestChunk{32768, Bytes(32768, '{')}),
      M::make(transfer, M::ManifestEnd{}),
      M::make(transfer, M::Accept{}),
      M::make(transfer, M::Begin{entry}),
      M::make(transfer, M::Chunk{entry, 0, Bytes(65536, 9)}),
      M::make(transfer, M::End{entry, std::string(64, 'b')}),
      M::make(transfer, M::End{entry, std::nullopt}),
      M::make(transfer, M::Commit{}),
      M::make(transfer, M::Ready{}),
      M::cancel(transfer, "integrity"),
      M::cancel(transfer, std::nullopt),
      M::cancel(std::nullopt, std::nullopt),
  };
  for (const auto& sent : cases) {
    WireMessage wire = sent.toWire();
    EXPECT_EQ(wire.version, 1);
    EXPECT_FALSE(wire.epoch);
    wire.epoch = epoch;
    const auto read = M::read(WireMessage::decodeJson(wire.encodeJson()));
    ASSERT_TRUE(read) << wire.kind;
    M expected = sent;
    expected.epoch = epoch;
    EXPECT_EQ(*read, expected) << wire.kind;
  }
}

TEST(FileTransferMessageTest, CapabilitiesCarryTheThreeVersionsOnly) {
  const WireMessage wire = M::capabilities().toWire();
  EXPECT_EQ(wire.kind, "fileCapabilities");
  EXPECT_EQ(wire.appVersion, 2);
  EXPECT_EQ(wire.fileVersion, 3);
  EXPECT_EQ(wire.filePasteVersion, 1);
  EXPECT_FALSE(wire.transfer);
  EXPECT_EQ(json::parse(wire.encodeJson()).size(), 5u);  // kind, version and the three
}

TEST(FileTransferMessageTest, RecordedFileVersionAndOfferForm) {
  struct Case {
    std::optional<std::int64_t> app;
    std::optional<std::int64_t> file;
    std::optional<std::int64_t> recorded;
  };
  const Case cases[] = {
      {2, 3, 3}, {2, 7, 2}, {2, 1, 2}, {2, std::nullopt, 2}, {std::nullopt, 3, std::nullopt}, {1, 3, std::nullopt},
      {3, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    WireMessage wire(WireCommand::fileCapabilities);
    wire.appVersion = c.app;
    wire.fileVersion = c.file;
    const auto read = M::read(std::move(wire));
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<FileCapabilities>(read->payload).recordedFileVersion(), c.recorded)
        << c.app.value_or(-1) << " " << c.file.value_or(-1);
  }
  EXPECT_EQ(FileCapabilities::offerForm(std::nullopt), FileOfferForm::inlineOffer);
  EXPECT_EQ(FileCapabilities::offerForm(1), FileOfferForm::inlineOffer);
  EXPECT_EQ(FileCapabilities::offerForm(2), FileOfferForm::upload);
  EXPECT_EQ(FileCapabilities::offerForm(3), FileOfferForm::announcedUpload);
}

// A received message of `kind` for a transfer, with the fields `fill` sets.
std::optional<E> refusalOf(WireCommand kind, const std::function<void(WireMessage&)>& fill) {
  WireMessage m(kind);
  m.transfer = Uuid::random();
  m.epoch = Uuid::random();
  fill(m);
  return errorOf([&] { M::read(std::move(m)); });
}

TEST(FileTransferMessageTest, Refusals) {
  const auto none = [](WireMessage&) {};
  const auto withData = [](std::size_t bytes) { return [bytes](WireMessage& m) {
    m.entry = Uuid::random();
    m.offset = 0;
    m.data = Bytes(bytes, 1);
  }; };
  struct Case {
    const char* what;
    WireCommand kind;
    std::function<void(WireMessage&)> fill;
    std::optional<E> error;
  };
  const Case cases[] = {
      {"offer without manifest", WireCommand::fileOffer, none, E::revoked},
      {"offer with a manifest that escapes", WireCommand::fileOffer,
       [](WireMessage& m) { m.manifest = FileManifest(Uuid::random(), {fileEntry("..")}, false); }, E::unsafePath},
      {"offer with a name over 255 bytes", WireCommand::fileOffer,
       [](WireMessage& m) { m.manifest = FileManifest(Uuid::random(), {fileEntry(std::string(256, 'n'))}, false); },
       E::unsafePath},
      {"offer with a format character", WireCommand::fileOffer,
       [](WireMessage& m) { m.manifest = FileManifest(Uuid::random(), {fileEntry("a\u202Eexe.txt")}, false); },
       E::unsafePath},
      {"offer with an empty manifest", WireCommand::fileOffer,
       [](WireMessage& m) { m.manifest = FileManifest(1, Uuid::random(), {}); }, E::invalidManifest},
      {"start without length", WireCommand::fileManifestStart, none, E::revoked},
      {"start of 0 bytes", WireCommand::fileManifestStart, [](WireMessage& m) { m.offset = 0; }, E::limitExceeded},
      {"start of 64 MiB", WireCommand::fileManifestStart, [](WireMessage& m) { m.offset = 67108864; }, std::nullopt},
      {"start over 64 MiB", WireCommand::fileManifestStart, [](WireMessage& m) { m.offset = 67108865; }, E::revoked},
      {"manifest piece without data", WireCommand::fileManifestChunk, [](WireMessage& m) { m.offset = 0; },
       E::revoked},
      {"manifest piece without offset", WireCommand::fileManifestChunk, [](WireMessage& m) { m.data = Bytes{1}; },
       E::revoked},
      {"empty manifest piece", WireCommand::fileManifestChunk,
       [](WireMessage& m) {
         m.offset = 0;
         m.data = Bytes{};
       },
       E::invalidSequence},
      {"manifest piece of 32769 bytes", WireCommand::fileManifestChunk,
       [](WireMessage& m) {
         m.offset = 0;
         m.data = Bytes(32769, 1);
       },
       E::invalidSequence},
      {"begin without entry", WireCommand::fileBegin, none, E::invalidSequence},
      {"end without entry", WireCommand::fileEnd, [](WireMessage& m) { m.fileDigest = std::string(64, 'a'); },
       E::invalidSequence},
      {"chunk without entry", WireCommand::fileChunk,
       [](WireMessage& m) {
         m.offset = 0;
         m.data = Bytes{1};
       },
       E::invalidSequence},
      {"chunk without offset", WireCommand::fileChunk,
       [](WireMessage& m) {
         m.entry = Uuid::random();
         m.data = Bytes{1};
       },
       E::invalidSequence},
      {"chunk without data", WireCommand::fileChunk,
       [](WireMessage& m) {
         m.entry = Uuid::random();
         m.offset = 0;
       },
       E::invalidSequence},
      {"empty chunk", WireCommand::fileChunk, withData(0), E::invalidSequence},
      {"chunk of 65536 bytes", WireCommand::fileChunk, withData(65536), std::nullopt},
      {"chunk of 65537 bytes", WireCommand::fileChunk, withData(65537), E::invalidSequence},
      {"a kind of another family", WireCommand::pasteOffer, none, E::invalidSequence},
      {"hello", WireCommand::hello, none, E::invalidSequence},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(c.kind, c.fill), c.error) << c.what;

  WireMessage unknown("fileSomethingNew");
  unknown.transfer = Uuid::random();
  EXPECT_EQ(errorOf([&] { M::read(std::move(unknown)); }), E::invalidSequence);
}

TEST(FileTransferMessageTest, MessagesWithoutTransfer) {
  // Only the peer-wide cancel is read; every other kind is dropped.
  for (const WireCommand kind : {WireCommand::fileOffer, WireCommand::fileChunk, WireCommand::fileReady}) {
    EXPECT_FALSE(M::read(WireMessage(kind)));
  }
  EXPECT_FALSE(M::read(WireMessage("fileSomethingNew")));
  WireMessage cancel(WireCommand::fileCancel);
  cancel.fileFailure = std::string("space");
  const auto read = M::read(std::move(cancel));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->transfer);
  EXPECT_EQ(std::get<M::Cancel>(read->payload).failure, std::string("space"));
}

TEST(FileTransferMessageTest, InlineOfferGoesOnlyWhereAVersionOnePeerCanReadIt) {
  const Uuid transfer = Uuid::random();
  const auto offer = M::inlineOffer(transfer, smallManifest());
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->kind, "fileOffer");
  EXPECT_EQ(offer->transfer, transfer);

  // A manifest holding a symbolic link (version 2) or a streamed one (version 3).
  TransferEntry link{Uuid::random(), {"link"}, TransferEntry::Kind::symbolicLink, 0, {}, std::string("target"), {}};
  EXPECT_FALSE(M::inlineOffer(transfer, FileManifest(Uuid::random(), {link}, false)));
  EXPECT_FALSE(M::inlineOffer(transfer, FileManifest(Uuid::random(), {fileEntry("a")}, true)));

  // Fill a manifest up to the lane's limit as the lane frames the offer
  // (with its epoch stamped): exactly 65536 bytes go, one more does not.
  const auto stampedSize = [&](const FileManifest& m) {
    WireMessage wire = M::make(transfer, M::Offer{m}).toWire();
    wire.epoch = Uuid::random();
    return wire.encodeJson().size();
  };
  // Entries of equal size (names of 10 characters), as many as fit.
  const auto named = [](std::size_t i) { return fileEntry(std::to_string(1000000000 + i)); };
  FileManifest manifest(Uuid::random(), {named(0)}, false);
  const std::size_t one = stampedSize(manifest);
  manifest.entries.push_back(named(1));
  const std::size_t perEntry = stampedSize(manifest) - one;
  while (manifest.entries.size() < (65536 - one) / perEntry + 1) manifest.entries.push_back(named(manifest.entries.size()));
  ASSERT_LE(stampedSize(manifest), 65536u);
  manifest.entries.back().path[0].append(65536 - stampedSize(manifest), 'x');
  ASSERT_EQ(stampedSize(manifest), 65536u);
  EXPECT_TRUE(M::inlineOffer(transfer, manifest));
  manifest.entries.back().path[0].push_back('x');
  EXPECT_FALSE(M::inlineOffer(transfer, manifest));
  // Unstamped it would still fit: the epoch the lane adds is what tips it over.
  EXPECT_LE(M::make(transfer, M::Offer{manifest}).toWire().encodeJson().size(), 65536u);
}

TEST(FileTransferMessageTest, ManifestUploadPieces) {
  const Uuid transfer = Uuid::random();
  const auto offsetsOf = [&](std::size_t length) {
    const Bytes json(length, 'j');
    const auto messages = M::manifestUpload(transfer, json);
    EXPECT_EQ(messages.front().kind, "fileManifestStart");
    EXPECT_EQ(messages.front().offset, length);
    EXPECT_EQ(messages.back().kind, "fileManifestEnd");
    std::vector<std::uint64_t> offsets;
    Bytes joined;
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
      EXPECT_EQ(messages[i].kind, "fileManifestChunk");
      EXPECT_EQ(messages[i].transfer, transfer);
      EXPECT_EQ(*messages[i].offset, joined.size());
      offsets.push_back(*messages[i].offset);
      joined.insert(joined.end(), messages[i].data->begin(), messages[i].data->end());
    }
    EXPECT_EQ(joined, json);
    return offsets;
  };
  EXPECT_EQ(offsetsOf(1), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(offsetsOf(32768), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(offsetsOf(32769), (std::vector<std::uint64_t>{0, 32768}));
  EXPECT_EQ(offsetsOf(70000), (std::vector<std::uint64_t>{0, 32768, 65536}));

  EXPECT_EQ(errorOf([&] { M::manifestUpload(transfer, Bytes{}); }), E::limitExceeded);
}

TEST(FileTransferMessageTest, AnUploadAssemblesIntoTheManifestItCarries) {
  const FileManifest manifest = smallManifest();
  const Bytes json = json::serializeBytes(manifest.toJson());
  const Uuid transfer = Uuid::random();
  std::optional<FileManifestAssembler> assembler;
  for (auto& wire : M::manifestUpload(transfer, json)) {
    const auto read = M::read(std::move(wire));
    ASSERT_TRUE(read);
    if (const auto* start = std::get_if<M::ManifestStart>(&read->payload))
      assembler.emplace(static_cast<std::int64_t>(start->length));
    if (const auto* piece = std::get_if<M::ManifestChunk>(&read->payload))
      assembler->append(piece->data, static_cast<std::int64_t>(piece->offset));
  }
  ASSERT_TRUE(assembler);
  EXPECT_EQ(assembler->finish(), manifest);
}

}  // namespace
}  // namespace quandrel
