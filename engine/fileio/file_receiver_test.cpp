#include "engine/fileio/file_receiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "runtime/error.h"
#include "runtime/sha256.h"
#include "runtime/testing/file_size_limit.h"

namespace quandrel {
namespace {

using testing::TempTree;
using Kind = TransferEntry::Kind;

ByteSpan bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

TransferEntry folder(std::vector<std::string> path, std::optional<std::uint16_t> permissions = 0755) {
  return {Uuid::random(), std::move(path), Kind::directory, 0, {}, {}, permissions};
}
TransferEntry file(std::vector<std::string> path, std::string_view content, std::uint16_t permissions = 0644) {
  return {Uuid::random(), std::move(path), Kind::file, content.size(), sha256Hex(content), {}, permissions};
}
TransferEntry link(std::vector<std::string> path, std::string target) {
  return {Uuid::random(), std::move(path), Kind::symbolicLink, 0, {}, std::move(target), {}};
}

template <typename Call>
std::optional<FileTransferError> errorOf(Call call) {
  try {
    call();
  } catch (const Error<FileTransferError>& error) {
    return error.code();
  }
  return std::nullopt;
}

class Receiver : public ::testing::Test {
protected:
  void SetUp() override {
    previousUmask = ::umask(022);
    parent.folder("incoming", 0700);
    entries = {folder({"Sealed"}, 0555), file({"Sealed", "data"}, "payload", 0640), link({"Sealed", "out"}, "/etc/passwd"),
               folder({"Sealed", "inner"}, 0777), file({"top.txt"}, "top", 0666), file({"empty"}, "")};
  }
  void TearDown() override { ::umask(previousUmask); }

  std::unique_ptr<FileReceiver> make(std::int64_t version = 2) {
    FileManifest manifest(version, Uuid::random(), entries);
    return std::make_unique<FileReceiver>(manifest, epoch, parent.path("incoming"), [this] { return authorized; });
  }
  void send(FileReceiver& receiver, const TransferEntry& entry, std::string_view content) {
    receiver.beginFile(entry.id, epoch);
    for (std::size_t offset = 0; offset < content.size(); offset += 3) {
      receiver.append(bytesOf(content.substr(offset, 3)), entry.id, offset, epoch);
    }
    receiver.finishFile(entry.id, epoch, std::nullopt);
  }
  bool incomingEmpty() { return parent.list("incoming").empty(); }

  TempTree parent;
  std::vector<TransferEntry> entries;
  Uuid epoch = Uuid::random();
  bool authorized = true;
  mode_t previousUmask = 0;
};

TEST_F(Receiver, CommitsAVerifiedTreeAndReleasesItEvenWithReadOnlyFolders) {
  auto receiver = make();
  EXPECT_EQ(receiver->totalBytes(), 10u);
  send(*receiver, entries[1], "payload");
  send(*receiver, entries[4], "top");
  receiver->beginFile(entries[5].id, epoch);  // an empty file needs no piece
  receiver->finishFile(entries[5].id, epoch, std::nullopt);
  auto items = receiver->commit(epoch);

  const auto root = receiver->directory();
  EXPECT_EQ(root.filename().string().rfind("transfer-", 0), 0u);
  EXPECT_EQ(items, (std::vector<FileReceiver::Item>{
                       {root / "Sealed", true}, {root / "top.txt", false}, {root / "empty", false}}));
  EXPECT_EQ(parent.read("incoming/" + root.filename().string() + "/Sealed/data"), "payload");
  EXPECT_EQ(std::filesystem::read_symlink(root / "Sealed/out"), "/etc/passwd");
  struct Mode {
    const char* path;
    mode_t mode;
  };
  // Peer permissions are reduced by the umask (022 here).
  for (const Mode& m : {Mode{"Sealed", 0555}, Mode{"Sealed/data", 0640}, Mode{"Sealed/inner", 0755},
                        Mode{"top.txt", 0644}, Mode{"empty", 0644}}) {
    struct stat status {};
    ASSERT_EQ(::lstat((root / m.path).c_str(), &status), 0) << m.path;
    EXPECT_EQ(status.st_mode & 07777, m.mode) << m.path;
  }

  receiver->cancel();  // does nothing once committed
  EXPECT_TRUE(std::filesystem::exists(root / "top.txt"));
  EXPECT_EQ(errorOf([&] { receiver->commit(epoch); }), FileTransferError::unavailable);
  receiver->releaseCommittedFiles();
  EXPECT_TRUE(incomingEmpty());
}

TEST_F(Receiver, RefusesBeforeCreatingAnything) {
  entries.push_back({Uuid::random(), {"huge"}, Kind::file, std::uint64_t{1} << 62, std::string(64, 'a'), {}, 0644});
  EXPECT_EQ(errorOf([&] { make(); }), FileTransferError::insufficientSpace);
  entries.pop_back();
  authorized = false;
  EXPECT_EQ(errorOf([&] { make(); }), FileTransferError::revoked);
  authorized = true;
  entries.push_back(file({"Sealed", "missing", "x"}, "x"));  // its folder is not listed
  EXPECT_EQ(errorOf([&] { make(); }), FileTransferError::invalidManifest);
  EXPECT_TRUE(incomingEmpty());
  parent.link("linked", "incoming");
  EXPECT_EQ(errorOf([&] {
              FileReceiver(FileManifest(2, Uuid::random(), {file({"a"}, "a")}), epoch, parent.path("linked"),
                           [] { return true; });
            }),
            FileTransferError::unsafePath);
}

TEST_F(Receiver, OutOfOrderPiecesCancelTheTransfer) {
  const std::string big(70000, 'z');
  entries = {file({"big"}, big)};
  struct Case {
    const char* label;
    std::size_t length;
    std::uint64_t offset;
    bool first;  // the first piece is written before the case's piece
  };
  const Case cases[] = {
      {"over 65536 bytes", 65537, 0, false}, {"empty", 0, 0, false},       {"repeated", 10, 0, true},
      {"gap", 10, 20, true},                 {"past the size", 69991, 10, true},
  };
  for (const auto& c : cases) {
    auto receiver = make();
    const auto& entry = entries[0];
    receiver->beginFile(entry.id, epoch);
    if (c.first) receiver->append(bytesOf(std::string_view(big).substr(0, 10)), entry.id, 0, epoch);
    EXPECT_EQ(errorOf([&] { receiver->append(bytesOf(std::string_view(big).substr(0, c.length)), entry.id, c.offset, epoch); }),
              FileTransferError::invalidSequence)
        << c.label;
    EXPECT_TRUE(incomingEmpty()) << c.label;
    EXPECT_EQ(errorOf([&] { receiver->beginFile(entry.id, epoch); }), FileTransferError::unavailable) << c.label;
  }
  auto receiver = make();
  receiver->beginFile(entries[0].id, epoch);
  receiver->append(bytesOf(std::string_view(big).substr(0, 65536)), entries[0].id, 0, epoch);
  receiver->append(bytesOf(std::string_view(big).substr(65536)), entries[0].id, 65536, epoch);
  receiver->finishFile(entries[0].id, epoch, std::nullopt);
  EXPECT_EQ(receiver->commit(epoch).size(), 1u);
}

TEST_F(Receiver, FilesMustEndCompleteAndMatchTheirDigest) {
  struct Case {
    const char* label;
    std::int64_t version;
    std::string_view sent;
    std::optional<std::string> streamed;
    FileTransferError error;
  };
  const Case cases[] = {
      {"short", 2, "payloa", std::nullopt, FileTransferError::incomplete},
      {"other content", 2, "PAYLOAD", std::nullopt, FileTransferError::integrity},
      {"streamed without digest", 3, "payload", std::nullopt, FileTransferError::integrity},
      {"streamed upper case", 3, "payload", "A" + sha256Hex(std::string_view("payload")).substr(1),
       FileTransferError::integrity},
  };
  for (const auto& c : cases) {
    entries = {file({"f"}, "payload")};
    if (c.version == 3) entries[0].sha256.reset();
    auto receiver = make(c.version);
    receiver->beginFile(entries[0].id, epoch);
    receiver->append(bytesOf(c.sent), entries[0].id, 0, epoch);
    EXPECT_EQ(errorOf([&] { receiver->finishFile(entries[0].id, epoch, c.streamed); }), c.error) << c.label;
    EXPECT_TRUE(incomingEmpty()) << c.label;
  }
  entries = {file({"f"}, "payload")};
  entries[0].sha256.reset();
  auto streamed = make(3);
  streamed->beginFile(entries[0].id, epoch);
  streamed->append(bytesOf("payload"), entries[0].id, 0, epoch);
  EXPECT_NO_THROW(streamed->finishFile(entries[0].id, epoch, sha256Hex(std::string_view("payload"))));
}

TEST_F(Receiver, SequenceEpochAndAuthorisationGates) {
  {
    auto receiver = make();
    receiver->beginFile(entries[1].id, epoch);
    EXPECT_EQ(errorOf([&] { receiver->commit(epoch); }), FileTransferError::incomplete);  // a file active
    EXPECT_EQ(errorOf([&] { receiver->beginFile(entries[4].id, epoch); }), FileTransferError::invalidSequence);
    EXPECT_TRUE(incomingEmpty());
  }
  {
    auto receiver = make();
    send(*receiver, entries[1], "payload");
    EXPECT_EQ(errorOf([&] { receiver->commit(epoch); }), FileTransferError::incomplete);  // files missing
    EXPECT_FALSE(incomingEmpty());  // not cancelled: the received file stays
    EXPECT_EQ(errorOf([&] { receiver->beginFile(entries[1].id, epoch); }), FileTransferError::invalidSequence);
  }
  EXPECT_TRUE(incomingEmpty()) << "an uncommitted receiver cleans up when released";
  {
    auto receiver = make();
    EXPECT_EQ(errorOf([&] { receiver->beginFile(entries[0].id, epoch); }), FileTransferError::invalidSequence);
  }
  {
    auto receiver = make();
    EXPECT_EQ(errorOf([&] { receiver->beginFile(entries[1].id, Uuid::random()); }), FileTransferError::revoked);
    EXPECT_TRUE(incomingEmpty());
    EXPECT_EQ(errorOf([&] { receiver->beginFile(entries[1].id, epoch); }), FileTransferError::unavailable);
  }
  {
    auto receiver = make();
    authorized = false;
    EXPECT_EQ(errorOf([&] { receiver->beginFile(entries[1].id, epoch); }), FileTransferError::revoked);
    EXPECT_TRUE(incomingEmpty());
  }
}

TEST_F(Receiver, ALinkPlantedInTheTransferFolderIsNeverFollowed) {
  parent.folder("elsewhere");
  auto receiver = make();
  const auto root = receiver->directory();
  std::filesystem::remove_all(root / "Sealed");
  std::filesystem::create_directory_symlink(parent.path("elsewhere"), root / "Sealed");
  EXPECT_EQ(errorOf([&] { receiver->beginFile(entries[1].id, epoch); }), FileTransferError::unsafePath);
  EXPECT_TRUE(parent.list("elsewhere").empty());
  EXPECT_TRUE(incomingEmpty());
}

TEST_F(Receiver, WriteFailureCancelsWithUnavailable) {
  const std::string big(60000, 'w');
  entries = {file({"big"}, big)};
  auto receiver = make();
  receiver->beginFile(entries[0].id, epoch);
  testing::FileSizeLimit limit(1000);  // stands in for a full disk
  EXPECT_EQ(errorOf([&] { receiver->append(bytesOf(big), entries[0].id, 0, epoch); }), FileTransferError::unavailable);
  EXPECT_TRUE(incomingEmpty());
}

TEST_F(Receiver, ACommittedTransferNeverReleasedStaysAndNoDescriptorLeaks) {
  const std::size_t before = TempTree::openDescriptorCount();
  std::filesystem::path kept;
  {
    entries = {file({"f"}, "x")};
    auto receiver = make();
    send(*receiver, entries[0], "x");
    receiver->commit(epoch);
    kept = receiver->directory();
  }
  EXPECT_TRUE(std::filesystem::exists(kept / "f"));
  EXPECT_EQ(TempTree::openDescriptorCount(), before);
}

}  // namespace
}  // namespace quandrel
