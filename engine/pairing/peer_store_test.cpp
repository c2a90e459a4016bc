#include "engine/pairing/peer_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/settings/test_folder.h"
#include "engine/transport/device_error.h"
#include "runtime/error.h"
#include "runtime/testing/file_size_limit.h"

namespace quandrel {
namespace {

const std::string kPeersFile(PeerStore::kFileName);

TrustedPeer peer(int index, std::optional<std::vector<std::string>> hosts = std::nullopt) {
  Uuid::Raw raw{};
  raw[15] = static_cast<std::uint8_t>(index);
  raw[14] = static_cast<std::uint8_t>(index >> 8);
  return TrustedPeer(Uuid(raw), "Desk " + std::to_string(index), Bytes{0x30, 0x82, static_cast<std::uint8_t>(index)},
                     index % 2 == 0, std::move(hosts));
}

std::vector<TrustedPeer> peers(int count) {
  std::vector<TrustedPeer> list;
  for (int i = count; i > 0; --i) list.push_back(peer(i));  // not in id order
  return list;
}

class PeerStoreTest : public ::testing::Test {
protected:
  TestFolder folder_;
  PeerStore store_{folder_.path()};
};

TEST_F(PeerStoreTest, MissingFileIsAnEmptyListAndCreatesNothing) {
  EXPECT_TRUE(store_.load().empty());
  EXPECT_EQ(folder_.entryCount(), 0u);
}

TEST_F(PeerStoreTest, SixtyFourPeersRoundTripInOrder) {
  const auto list = peers(64);
  store_.save(list);
  EXPECT_EQ(store_.load(), list);
  struct stat st {};
  ASSERT_EQ(::stat(store_.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(folder_.entryCount(), 1u);  // no temp file left behind
}

TEST_F(PeerStoreTest, HostListAbsenceIsKept) {
  store_.save({peer(1), peer(2, std::vector<std::string>{}), peer(3, std::vector<std::string>{"192.168.1.4"})});
  const json::Json file = json::parse(folder_.read(kPeersFile));
  EXPECT_FALSE(file[0].contains("hosts"));
  EXPECT_EQ(file[1]["hosts"], json::Json::array());
  const auto loaded = store_.load();
  EXPECT_FALSE(loaded[0].hosts());
  EXPECT_EQ(loaded[1].hosts(), std::vector<std::string>{});
}

TEST_F(PeerStoreTest, LimitsRefuseSavingAndReading) {
  auto duplicate = peers(2);
  duplicate.push_back(peer(1));
  for (const auto& list : {peers(65), duplicate}) {
    try {
      store_.save(list);
      ADD_FAILURE() << "saved";
    } catch (const Error<DeviceError>& e) {
      EXPECT_EQ(e.code(), DeviceError::unsupportedState);
    }
    EXPECT_EQ(folder_.entryCount(), 0u);
    folder_.write(kPeersFile, json::serialize(json::encode(list)));
    EXPECT_THROW(store_.load(), Error<DeviceError>);
    std::filesystem::remove(store_.file());
  }
  // The same id in lower-case text is the same peer.
  json::Json twice = json::encode(std::vector<TrustedPeer>{peer(10), peer(11)});
  twice[1]["id"] = "00000000-0000-0000-0000-00000000000a";
  folder_.write(kPeersFile, json::serialize(twice));
  EXPECT_THROW(store_.load(), Error<DeviceError>);
}

TEST_F(PeerStoreTest, OversizedFileIsRefusedBeforeParsing) {
  std::string text = json::serialize(json::encode(peers(1)));
  text.append(1048576 - text.size(), ' ');
  folder_.write(kPeersFile, text);
  EXPECT_EQ(store_.load().size(), 1u);
  folder_.write(kPeersFile, text + " ");
  EXPECT_THROW(store_.load(), Error<DeviceError>);
}

TEST_F(PeerStoreTest, DamagedFileIsReportedAndNeverOverwritten) {
  json::Json missingFlag = json::encode(peers(1));
  missingFlag[0].erase("allowControl");
  const std::string damaged[] = {json::serialize(missingFlag), "[{\"id\":", "{}"};
  for (const auto& text : damaged) {
    folder_.write(kPeersFile, text);
    EXPECT_THROW(store_.load(), json::DecodeError);
    EXPECT_THROW(store_.save(peers(1)), json::DecodeError);
    EXPECT_EQ(folder_.read(kPeersFile), text);
  }
  // A link in place of the file is neither read nor replaced.
  std::filesystem::remove(folder_.path() / kPeersFile);
  folder_.write("elsewhere.json", "[]");
  std::filesystem::create_symlink(folder_.path() / "elsewhere.json", folder_.path() / kPeersFile);
  EXPECT_THROW(store_.save(peers(1)), Error<FileError>);
  EXPECT_TRUE(std::filesystem::is_symlink(folder_.path() / kPeersFile));
  EXPECT_EQ(folder_.read("elsewhere.json"), "[]");
}

TEST_F(PeerStoreTest, AFailedWriteLeavesTheFileAsItWas) {
  store_.save(peers(1));
  const std::string saved = folder_.read(kPeersFile);
  {
    const testing::FileSizeLimit limit(saved.size());
    EXPECT_THROW(store_.save(peers(2)), Error<FileError>);
  }
  EXPECT_EQ(folder_.read(kPeersFile), saved);
  EXPECT_EQ(folder_.entryCount(), 1u);  // no temp file left
}

TEST(PeerStore, SaveIntoAMissingFolderFails) {
  const TestFolder folder;
  const PeerStore store(folder.path() / "missing");
  EXPECT_THROW(store.save(peers(1)), Error<FileError>);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace quandrel
