#include "engine/paste/paste_message.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/error.h"

namespace quandrel {
namespace {

using E = FileTransferError;
using M = PasteMessage;

// What the peer reads: the message encoded, stamped by the lane and decoded.
M overTheWire(const M& sent, const Uuid& epoch) {
  WireMessage wire = sent.toWire();
  EXPECT_FALSE(wire.epoch);
  wire.epoch = epoch;
  auto read = M::read(WireMessage::decodeJson(wire.encodeJson()));
  EXPECT_TRUE(read);
  return *read;
}

TransferEntry fileEntry() {
  return TransferEntry{Uuid::random(), {"Folder", "a.txt"}, TransferEntry::Kind::file, 3, std::string(64, 'a'), {}, 0644};
}

TEST(PasteMessageTest, EveryKindTravelsAndReadsBackUnchanged) {
  const Uuid transfer = Uuid::random();
  const Uuid epoch = Uuid::random();
  const Uuid entry = Uuid::random();
  const ClipboardSourceRevision revision{Uuid::random(), 41};
  const M cases[] = {
      M::offer(transfer, {"Report.pdf", "Photos"}, revision),
      M::offer(transfer, {"only"}, std::nullopt),
      M::offer(transfer, {"kept"}, std::nullopt,
               {{"remote.txt", PasteItemMissing::notLocal}, {"a:b", PasteItemMissing::unusableName}}, true),
      M::request(transfer, Uuid::random()),
      M::make(transfer, M::Request{Uuid::random(), false}),
      M::make(transfer, M::Entry{fileEntry(), true}, 5000),
      M::make(transfer, M::Entry{fileEntry(), false}),
      M::make(transfer, M::EntryReply{entry, PasteEntryDecision::copy}),
      M::make(transfer, M::EntryReply{entry, PasteEntryDecision::skip}),
      M::make(transfer, M::EntryReply{entry, PasteEntryDecision::wait}),
      M::make(transfer, M::Chunk{entry, 32768, Bytes(M::kMaximumChunkBytes, 7)}, 70000),
      M::make(transfer, M::End{entry, std::string(64, 'f')}, 70000),
      M::make(transfer, M::Commit{}, 70000),
      M::make(transfer, M::Commit{}),
      M::make(transfer, M::Complete{}),
      M::cancel(transfer, "space"),
      M::make(transfer, M::Cancel{}),
  };
  for (const auto& sent : cases) {
    M expected = sent;
    expected.epoch = epoch;
    EXPECT_EQ(overTheWire(sent, epoch), expected) << sent.toWire().kind;
    // Moving the content into the message gives the same message.
    EXPECT_EQ(M(sent).toWire().encodeJson(), sent.toWire().encodeJson()) << sent.toWire().kind;
  }
  M clear = overTheWire(M::clear(), epoch);
  EXPECT_TRUE(std::holds_alternative<M::Clear>(clear.payload));
  EXPECT_FALSE(clear.transfer);
}

TEST(PasteMessageTest, KindsCarryOnlyTheirFields) {
  const Uuid transfer = Uuid::random();
  const Uuid offer = Uuid::random();
  const WireMessage request = M::request(transfer, offer).toWire();
  EXPECT_EQ(request.kind, "pasteRequest");
  EXPECT_EQ(request.version, 1);
  EXPECT_EQ(request.transfer, transfer);
  EXPECT_EQ(request.entry, offer);
  EXPECT_EQ(request.filePasteVersion, 2);
  EXPECT_FALSE(request.fileTotalBytes);
  EXPECT_FALSE(request.offset);

  // A total given to a kind that does not carry one is not written.
  const WireMessage complete = M::make(transfer, M::Complete{}, 99).toWire();
  EXPECT_EQ(complete.kind, "pasteComplete");
  EXPECT_FALSE(complete.fileTotalBytes);

  const WireMessage clear = M::clear().toWire();
  EXPECT_EQ(clear.kind, "pasteClear");
  EXPECT_EQ(clear.encodeJson(), WireMessage(WireCommand::pasteClear).encodeJson());

  const WireMessage cancel = M::cancel(transfer, "cancelled").toWire();
  EXPECT_EQ(cancel.kind, "pasteCancel");
  EXPECT_EQ(cancel.fileFailure, std::string("cancelled"));
}

TEST(PasteMessageTest, OfferCarriesTheFirstSixteenNamesAndTheCount) {
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) names.push_back("item " + std::to_string(i));
  const WireMessage wire = M::offer(Uuid::random(), names, std::nullopt).toWire();
  ASSERT_TRUE(wire.fileNames);
  EXPECT_EQ(*wire.fileNames, std::vector<std::string>(names.begin(), names.begin() + 16));
  EXPECT_EQ(wire.offset, 17u);
  EXPECT_FALSE(wire.clipboardSourceRevision);

  names.resize(512);
  for (std::size_t i = 17; i < names.size(); ++i) names[i] = "item " + std::to_string(i);
  EXPECT_EQ(M::offer(Uuid::random(), names, std::nullopt).toWire().offset, 512u);
}

// What the copying machine left out travels as names a person can read: at
// most 16, one line each, of reasonable length; an unknown reason is read as
// a generic one; a name that does not read as such is dropped, not shown.
TEST(PasteMessageTest, ItemsLeftOutTravelAsShowableNames) {
  std::vector<PasteMissingItem> many;
  for (int i = 0; i < 20; ++i) many.push_back({"gone " + std::to_string(i), PasteItemMissing::notLocal});
  many.front() = {"new\nline.txt", PasteItemMissing::unusableName};
  many[1] = {std::string(300, 'x') + "\xC3\xA9", PasteItemMissing::sameName};
  const WireMessage wire = M::offer(Uuid::random(), {"kept"}, std::nullopt, many, false).toWire();
  ASSERT_TRUE(wire.fileLeftOut);
  ASSERT_EQ(wire.fileLeftOut->size(), 16u);
  EXPECT_EQ(wire.fileLeftOut->at(0), (PasteLeftOut{"new\xEF\xBF\xBDline.txt", "unusableName"}));
  EXPECT_EQ(wire.fileLeftOut->at(1), (PasteLeftOut{std::string(255, 'x'), "sameName"}));
  EXPECT_FALSE(wire.fileCut);

  WireMessage received = M::offer(Uuid::random(), {"kept"}, std::nullopt).toWire();
  EXPECT_FALSE(received.fileLeftOut);
  received.epoch = Uuid::random();
  received.fileLeftOut = std::vector<PasteLeftOut>{{"fine.txt", "someNewWord"},
                                                   {"two\nlines", "notLocal"},
                                                   {"", "notLocal"},
                                                   {std::string(256, 'y'), "notLocal"},
                                                   {"\xFF\xFE", "notLocal"},
                                                   {"zero\u200bwidth", "notLocal"},
                                                   {"last.txt", "sameName"}};
  const auto read = M::read(std::move(received));
  ASSERT_TRUE(read);
  const auto* offer = std::get_if<M::Offer>(&read->payload);
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->leftOut, (std::vector<PasteMissingItem>{{"fine.txt", PasteItemMissing::notSent},
                                                           {"last.txt", PasteItemMissing::sameName}}));
}

TEST(PasteMessageTest, OfferBuilderRefusesWhatNoPeerMayReceive) {
  const auto errorOf = [](std::vector<std::string> names) -> std::optional<E> {
    try {
      M::offer(Uuid::random(), names, std::nullopt);
      return std::nullopt;
    } catch (const Error<E>& e) {
      return e.code();
    }
  };
  EXPECT_EQ(errorOf({}), E::limitExceeded);
  EXPECT_EQ(errorOf(std::vector<std::string>(513, "x")), E::limitExceeded);
  EXPECT_EQ(errorOf({"a/b"}), E::unsafePath);
  EXPECT_EQ(errorOf({"Report", "report"}), E::unsafePath);
}

TEST(PasteMessageTest, ValidNames) {
  std::vector<std::string> many;
  for (int i = 0; i < 512; ++i) many.push_back("name " + std::to_string(i));
  EXPECT_TRUE(M::validNames(many));
  many.push_back("name 512");
  EXPECT_FALSE(M::validNames(many));

  struct Case {
    std::vector<std::string> names;
    bool valid;
  };
  const Case cases[] = {
      {{"Report.pdf"}, true},
      {{"Résumé", "Resume"}, true},
      {{std::string(255, 'x')}, true},
      {{}, false},
      {{""}, false},
      {{"."}, false},
      {{".."}, false},
      {{"a/b"}, false},
      {{"a\\b"}, false},
      {{"x:y"}, false},
      {{"tab\there"}, false},                  // Cc
      {{"right\u200Fto-left"}, false},         // Cf (a direction mark)
      {{"soft\u00ADhyphen"}, false},           // Cf
      {{std::string(256, 'x')}, false},        // over 255 bytes
      {{std::string("nul\0byte", 8)}, false},
      {{"\xff\xfe"}, false},                   // not UTF-8
      {{"Report", "report"}, false},           // equal after case folding
      {{"e\u0301", "\u00e9"}, false},          // equal after canonical composition
  };
  for (const auto& c : cases) EXPECT_EQ(M::validNames(c.names), c.valid) << ::testing::PrintToString(c.names);
}

// A received message of `kind` with the given fields set by `fill`.
std::optional<M> receive(WireCommand kind, const std::function<void(WireMessage&)>& fill) {
  WireMessage m(kind);
  m.epoch = Uuid::random();
  m.transfer = Uuid::random();
  fill(m);
  return M::read(std::move(m));
}

TEST(PasteMessageTest, UnusableMessagesSayWhetherToDropRefuseOrFail) {
  const auto none = [](WireMessage&) {};
  struct Case {
    const char* what;
    WireCommand kind;
    std::function<void(WireMessage&)> fill;
    std::optional<E> failure;
  };
  const Case cases[] = {
      {"no transfer", WireCommand::pasteChunk, [](WireMessage& m) { m.transfer.reset(); }, std::nullopt},
      {"offer without epoch", WireCommand::pasteOffer,
       [](WireMessage& m) {
         m.epoch.reset();
         m.fileNames = std::vector<std::string>{"a"};
       },
       std::nullopt},
      {"offer without names", WireCommand::pasteOffer, none, std::nullopt},
      {"offer with an empty list", WireCommand::pasteOffer,
       [](WireMessage& m) { m.fileNames = std::vector<std::string>{}; }, std::nullopt},
      {"offer with ..", WireCommand::pasteOffer,
       [](WireMessage& m) { m.fileNames = std::vector<std::string>{"fine", ".."}; }, std::nullopt},
      {"request without offer id", WireCommand::pasteRequest, none, E::revoked},
      {"reply without entry", WireCommand::pasteEntryReply,
       [](WireMessage& m) { m.fileEntryDecision = std::string("copy"); }, std::nullopt},
      {"reply without decision", WireCommand::pasteEntryReply, [](WireMessage& m) { m.entry = Uuid::random(); },
       std::nullopt},
      {"reply maybe", WireCommand::pasteEntryReply,
       [](WireMessage& m) {
         m.entry = Uuid::random();
         m.fileEntryDecision = std::string("maybe");
       },
       std::nullopt},
      {"reply Copy", WireCommand::pasteEntryReply,
       [](WireMessage& m) {
         m.entry = Uuid::random();
         m.fileEntryDecision = std::string("Copy");
       },
       std::nullopt},
      {"entry without fileEntry", WireCommand::pasteEntry, none, E::invalidSequence},
      {"chunk without data", WireCommand::pasteChunk,
       [](WireMessage& m) {
         m.entry = Uuid::random();
         m.offset = 0;
       },
       E::invalidSequence},
      {"chunk without offset", WireCommand::pasteChunk,
       [](WireMessage& m) {
         m.entry = Uuid::random();
         m.data = Bytes{1};
       },
       E::invalidSequence},
      {"chunk without entry", WireCommand::pasteChunk,
       [](WireMessage& m) {
         m.offset = 0;
         m.data = Bytes{1};
       },
       E::invalidSequence},
      {"empty chunk", WireCommand::pasteChunk,
       [](WireMessage& m) {
         m.entry = Uuid::random();
         m.offset = 0;
         m.data = Bytes{};
       },
       E::invalidSequence},
      {"chunk of 65537 bytes", WireCommand::pasteChunk,
       [](WireMessage& m) {
         m.entry = Uuid::random();
         m.offset = 0;
         m.data = Bytes(65537, 0);
       },
       E::invalidSequence},
      {"end without digest", WireCommand::pasteEnd, [](WireMessage& m) { m.entry = Uuid::random(); },
       E::invalidSequence},
      {"end without entry", WireCommand::pasteEnd, [](WireMessage& m) { m.fileDigest = std::string(64, 'a'); },
       E::invalidSequence},
  };
  for (const auto& c : cases) {
    const auto read = receive(c.kind, c.fill);
    ASSERT_TRUE(read) << c.what;
    const auto* unusable = std::get_if<M::Unusable>(&read->payload);
    ASSERT_NE(unusable, nullptr) << c.what;
    EXPECT_EQ(unusable->failure, c.failure) << c.what;
  }
}

TEST(PasteMessageTest, KindsOutsideThePasteFamily) {
  // Not a paste kind at all: not read.
  EXPECT_FALSE(M::read(WireMessage(WireCommand::fileOffer)));
  EXPECT_FALSE(M::read(WireMessage("PasteOffer")));
  // An unknown kind of the family is a message of a pull that cannot be used.
  WireMessage unknown("pasteSomethingNew");
  unknown.transfer = Uuid::random();
  const auto read = M::read(std::move(unknown));
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<M::Unusable>(read->payload).failure, E::invalidSequence);
  EXPECT_TRUE(M::isPasteKind("paste"));
  EXPECT_FALSE(M::isPasteKind("past"));
}

TEST(PasteMessageTest, ClearIsReadWhateverItHolds) {
  const auto read = receive(WireCommand::pasteClear, [](WireMessage& m) {
    m.transfer.reset();
    m.epoch.reset();
    m.fileNames = std::vector<std::string>{".."};
  });
  ASSERT_TRUE(read);
  EXPECT_TRUE(std::holds_alternative<M::Clear>(read->payload));
}

TEST(PasteMessageTest, ReadingKeepsWhatReceiversDecideOn) {
  // An offer of 17 names is accepted as it stands; the count is not relied on.
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) names.push_back("file " + std::to_string(i));
  const auto offer = receive(WireCommand::pasteOffer, [&](WireMessage& m) {
    m.fileNames = names;
    m.offset = 40;
  });
  EXPECT_EQ(std::get<M::Offer>(offer->payload).names, names);

  // Decisions: a request of version 2 or more allows them; an entry announces
  // them only with version exactly 2.
  const std::pair<std::optional<std::int64_t>, bool> requests[] = {
      {std::nullopt, false}, {1, false}, {2, true}, {3, true}};
  for (const auto& [version, admit] : requests) {
    const auto read = receive(WireCommand::pasteRequest, [&](WireMessage& m) {
      m.entry = Uuid::random();
      m.filePasteVersion = version;
    });
    EXPECT_EQ(std::get<M::Request>(read->payload).admitEntries, admit) << version.value_or(-1);
  }
  const std::pair<std::optional<std::int64_t>, bool> entries[] = {
      {std::nullopt, false}, {1, false}, {2, true}, {3, false}};
  for (const auto& [version, decisions] : entries) {
    const auto read = receive(WireCommand::pasteEntry, [&](WireMessage& m) {
      m.fileEntry = fileEntry();
      m.filePasteVersion = version;
    });
    EXPECT_EQ(std::get<M::Entry>(read->payload).decisions, decisions) << version.value_or(-1);
  }

  // The total is read only where it belongs.
  const auto complete = receive(WireCommand::pasteComplete, [](WireMessage& m) { m.fileTotalBytes = 5; });
  EXPECT_FALSE(complete->totalBytes);
  const auto commit = receive(WireCommand::pasteCommit, [](WireMessage& m) { m.fileTotalBytes = 5; });
  EXPECT_EQ(commit->totalBytes, 5u);

  // Any failure word is taken as text, and an absent one stays absent.
  const auto cancel = receive(WireCommand::pasteCancel, [](WireMessage& m) { m.fileFailure = std::string("%n"); });
  EXPECT_EQ(std::get<M::Cancel>(cancel->payload).failure, std::string("%n"));
}

TEST(PasteMessageTest, UnusableHasNoWireForm) {
  const M unusable = M::make(Uuid::random(), M::Unusable{E::invalidSequence});
  EXPECT_THROW(unusable.toWire(), Error<E>);
}

}  // namespace
}  // namespace quandrel
