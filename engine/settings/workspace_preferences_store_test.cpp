#include "engine/settings/workspace_preferences_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/settings/test_folder.h"
#include "engine/transport/device_error.h"
#include "runtime/error.h"
#include "runtime/testing/file_size_limit.h"

namespace quandrel {
namespace {

constexpr std::string_view kPeerA = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr std::string_view kPeerB = "11111111-2222-3333-4444-555555555555";
constexpr std::string_view kPeerJson =
    R"({"edge":"right","receiveInput":false,"sendClipboard":false,"receiveClipboard":false,"receiveFiles":false,"shareScreen":false,"shareOnPaste":false})";

const std::string kPreferencesFile(WorkspacePreferencesStore::kFileName);

std::string fileWithPeers(int version, std::string_view peersObject, std::string_view extra = "") {
  return "{\"version\":" + std::to_string(version) + ",\"peers\":" + std::string(peersObject) + std::string(extra) +
         "}";
}

std::string peersObject(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", i);
    if (i) text += ",";
    text += "\"" + std::string(id) + "\":" + std::string(kPeerJson);
  }
  return text + "}";
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

DeviceError refusal(const WorkspacePreferencesStore& store) {
  try {
    store.load();
  } catch (const Error<DeviceError>& e) {
    return e.code();
  }
  ADD_FAILURE() << "load succeeded";
  return DeviceError::invalidIdentity;
}

class WorkspacePreferencesStoreTest : public ::testing::Test {
protected:
  TestFolder folder_;
  WorkspacePreferencesStore store_{folder_.path()};
};

TEST_F(WorkspacePreferencesStoreTest, MissingFileGivesDefaultsAndCreatesNothing) {
  const WorkspacePreferences value = store_.load();
  EXPECT_EQ(value, WorkspacePreferences());
  EXPECT_EQ(value.version, 2);
  EXPECT_EQ(folder_.entryCount(), 0u);
  EXPECT_EQ(value.resolvedDockBehavior(), WorkspaceDockBehavior::whileWindowOpen);
  EXPECT_TRUE(value.showsMenuBarIcon());
  EXPECT_TRUE(value.usesSeparateControlFocus());
  EXPECT_FALSE(value.blocksIncomingControl());
}

TEST_F(WorkspacePreferencesStoreTest, SavedValueReadsBackInANewFolder) {
  const TestFolder parent;
  const auto nested = parent.path() / "state" / "deeper";
  const WorkspacePreferencesStore store(nested);
  WorkspacePreferences value;
  PeerPreferences peer = PeerPreferences::defaults();
  peer.customName = "Studio";
  value.set(peer, *Uuid::fromString(kPeerA));
  value.localKeepAwake = KeepAwakeState(true, Uuid::random(), true);
  value.closedLidAwakePeers = std::set<Uuid>{*Uuid::fromString(kPeerA)};
  value.localName = "Desk";
  value.dockBehavior = WorkspaceDockBehavior::hidden;
  value.showMenuBarIcon = false;
  value.separateControlFocus = false;
  value.blockIncomingControl = true;
  value.localNetworkAccessRequested = true;
  const mode_t previousMask = ::umask(0);
  store.save(value);
  ::umask(previousMask);
  EXPECT_EQ(store.load(), value);
  EXPECT_EQ(modeOf(parent.path() / "state"), 0700u);
  EXPECT_EQ(modeOf(nested), 0700u);
  EXPECT_EQ(modeOf(store.file()), 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(nested), {}), 1);  // no temp file left
}

TEST_F(WorkspacePreferencesStoreTest, SizeLimitIsCheckedBeforeParsing) {
  std::string text = fileWithPeers(2, "{}");
  text.append(1048576 - text.size(), ' ');
  folder_.write(kPreferencesFile, text);
  EXPECT_NO_THROW(store_.load());
  folder_.write(kPreferencesFile, text + " ");
  EXPECT_EQ(refusal(store_), DeviceError::unsupportedState);
}

TEST_F(WorkspacePreferencesStoreTest, LimitBreachesRefuseTheWholeFile) {
  const std::string peers = "{\"" + std::string(kPeerA) + "\":" + std::string(kPeerJson) + "}";
  const std::string keepAwake = ",\"localKeepAwake\":{\"version\":1,\"enabled\":true,\"configured\":";
  const std::string revision = ",\"revision\":\"" + std::string(kPeerB) + "\"}";
  std::string tooManyLidPeers = ",\"closedLidAwakePeers\":[";
  for (int i = 0; i < 65; ++i) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", i);
    tooManyLidPeers += (i ? ",\"" : "\"") + std::string(id) + "\"";
  }
  tooManyLidPeers += "]";
  std::string badName(kPeerJson);
  badName.insert(badName.size() - 1, R"(,"customName":" Studio")");
  std::string badApps(kPeerJson);
  badApps.insert(badApps.size() - 1, R"(,"sharedApplications":["a","a"])");
  const std::string cases[] = {
      fileWithPeers(0, "{}"),
      fileWithPeers(3, "{}"),
      fileWithPeers(2, peersObject(65)),
      fileWithPeers(2, R"({"not-a-uuid":)" + std::string(kPeerJson) + "}"),
      fileWithPeers(2, "{}", R"(,"localName":"Desk ")"),
      fileWithPeers(2, "{}", R"(,"localName":"")"),
      fileWithPeers(2, "{}", keepAwake + "false" + revision),
      fileWithPeers(2, "{}", R"(,"localKeepAwake":{"version":2,"enabled":true,"configured":true)" + revision),
      fileWithPeers(2, "{}", tooManyLidPeers),
      fileWithPeers(2, "{\"" + std::string(kPeerA) + "\":" + badName + "}"),
      fileWithPeers(2, "{\"" + std::string(kPeerA) + "\":" + badApps + "}"),
  };
  for (const auto& text : cases) {
    folder_.write(kPreferencesFile, text);
    EXPECT_EQ(refusal(store_), DeviceError::unsupportedState) << text.substr(0, 200);
  }
  folder_.write(kPreferencesFile, fileWithPeers(2, peersObject(64), keepAwake + "true" + revision));
  EXPECT_EQ(store_.load().peers.size(), 64u);
  folder_.write(kPreferencesFile, fileWithPeers(2, peers, R"(,"localName":"Desk")"));
  EXPECT_EQ(store_.load().localName, "Desk");
}

TEST_F(WorkspacePreferencesStoreTest, PeerKeysAreCanonicalAndNameOnePeerOnce) {
  std::string lower(kPeerA);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  folder_.write(kPreferencesFile, fileWithPeers(2, "{\"" + lower + "\":" + std::string(kPeerJson) + "}"));
  const WorkspacePreferences value = store_.load();
  ASSERT_EQ(value.peers.count(std::string(kPeerA)), 1u);
  // The stored record is found, not the defaults.
  EXPECT_FALSE(value.preferences(*Uuid::fromString(kPeerA)).receiveInput);

  const std::string twice[] = {
      fileWithPeers(2, "{\"" + lower + "\":" + std::string(kPeerJson) + ",\"" + std::string(kPeerA) +
                           "\":" + std::string(kPeerJson) + "}"),
      fileWithPeers(2, "{\"" + std::string(kPeerA) + "\":" + std::string(kPeerJson) + ",\"" +
                           std::string(kPeerA) + "\":" + std::string(kPeerJson) + "}"),
  };
  for (const auto& text : twice) {
    folder_.write(kPreferencesFile, text);
    EXPECT_EQ(refusal(store_), DeviceError::unsupportedState);
    EXPECT_THROW(store_.save(WorkspacePreferences()), Error<DeviceError>);
    EXPECT_EQ(folder_.read(kPreferencesFile), text);
  }
}

TEST_F(WorkspacePreferencesStoreTest, VersionOneIsMigratedAndRewritten) {
  std::string peer(kPeerJson);
  peer.insert(peer.size() - 1, R"(,"customName":"Old","sendFiles":false)");
  folder_.write(kPreferencesFile, fileWithPeers(1, "{\"" + std::string(kPeerA) + "\":" + peer + "}"));
  const WorkspacePreferences value = store_.load();
  EXPECT_EQ(value.version, 2);
  const PeerPreferences p = value.preferences(*Uuid::fromString(kPeerA));
  EXPECT_TRUE(p.receiveInput && p.sendClipboard && p.receiveClipboard && p.receiveFiles && p.shareScreen);
  EXPECT_EQ(p.sendFiles, true);
  EXPECT_EQ(p.shareOnPaste, false);  // kept
  EXPECT_EQ(p.customName, "Old");
  EXPECT_EQ(json::parse(folder_.read(kPreferencesFile))["version"], 2);
  EXPECT_EQ(store_.load(), value);
}

TEST_F(WorkspacePreferencesStoreTest, SaveNeverOverwritesAFileItCannotRead) {
  const std::string damaged[] = {"{\"version\":2,\"peers\":", fileWithPeers(9, "{}"), "[]"};
  for (const auto& text : damaged) {
    folder_.write(kPreferencesFile, text);
    EXPECT_ANY_THROW(store_.save(WorkspacePreferences()));
    EXPECT_EQ(folder_.read(kPreferencesFile), text);
  }
  folder_.write(kPreferencesFile, damaged[0]);
  EXPECT_THROW(store_.load(), json::DecodeError);
  EXPECT_THROW(store_.save(WorkspacePreferences()), json::DecodeError);
}

TEST_F(WorkspacePreferencesStoreTest, AFailedWriteLeavesTheFileAsItWas) {
  WorkspacePreferences before;
  before.localName = "Desk";
  store_.save(before);
  const std::string saved = folder_.read(kPreferencesFile);
  WorkspacePreferences after = before;
  after.localName = "A different and longer name";
  {
    const testing::FileSizeLimit limit(saved.size() - 1);
    EXPECT_THROW(store_.save(after), Error<FileError>);
  }
  EXPECT_EQ(folder_.read(kPreferencesFile), saved);
  EXPECT_EQ(folder_.entryCount(), 1u);  // no temp file left

  // A version 1 file whose migration cannot be written is not read either.
  const std::string versionOne = fileWithPeers(1, "{\"" + std::string(kPeerA) + "\":" + std::string(kPeerJson) + "}");
  folder_.write(kPreferencesFile, versionOne);
  {
    const testing::FileSizeLimit limit(versionOne.size() - 1);
    EXPECT_THROW(store_.load(), Error<FileError>);
  }
  EXPECT_EQ(folder_.read(kPreferencesFile), versionOne);
  EXPECT_EQ(folder_.entryCount(), 1u);

  // A state folder below a plain file cannot be made.
  folder_.write("plain", "kept");
  const WorkspacePreferencesStore below(folder_.path() / "plain" / "state");
  EXPECT_THROW(below.save(before), Error<FileError>);
  EXPECT_EQ(folder_.read("plain"), "kept");
}

TEST_F(WorkspacePreferencesStoreTest, SaveChecksTheNewValue) {
  WorkspacePreferences versionOne(1);
  EXPECT_THROW(store_.save(versionOne), Error<DeviceError>);
  EXPECT_EQ(folder_.entryCount(), 0u);
  WorkspacePreferences badName;
  badName.localName = "\tDesk";
  EXPECT_THROW(store_.save(badName), Error<DeviceError>);
  WorkspacePreferences badKey;
  badKey.peers.emplace("peer", PeerPreferences::defaults());
  EXPECT_THROW(store_.save(badKey), Error<DeviceError>);
  EXPECT_EQ(folder_.entryCount(), 0u);
}

TEST(WorkspacePreferences, PeerRecordsAndRemoval) {
  const Uuid a = *Uuid::fromString(kPeerA);
  const Uuid b = *Uuid::fromString(kPeerB);
  WorkspacePreferences value;
  EXPECT_EQ(value.preferences(a), PeerPreferences::defaults());
  EXPECT_TRUE(value.preferences(a).receiveInput);
  PeerPreferences p = PeerPreferences::defaults();
  p.keepAwake = true;
  value.set(p, a);
  value.closedLidAwakePeers = std::set<Uuid>{a, b};
  value.remove(a);
  EXPECT_TRUE(value.peers.empty());
  EXPECT_EQ(*value.closedLidAwakePeers, std::set<Uuid>{b});
  value.remove(b);
  ASSERT_TRUE(value.closedLidAwakePeers);  // stays present, now empty
  EXPECT_TRUE(value.closedLidAwakePeers->empty());
}

}  // namespace
}  // namespace quandrel
