// The paste engine inside two file coordinators, on their real file lanes
// over the fake network: the paste messages, their epochs and the
// coordinators' permission answers are the program's own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "engine/files/file_transfer_coordinator.h"
#include "engine/files/demand_paste_engine.h"
#include "engine/transport/peer_transport_test_fixture.h"

namespace quandrel {
namespace {

using testing::TempTree;

// One machine's file coordinator over the paste engine, and what it reported.
struct PasteSide {
  explicit PasteSide(testing::Device& on) : device(on) {
    FileTransferCoordinator::Options options;
    options.root = folders.path("state/Transfers");
    FileTransferCoordinator::Services services{
        device.services(), demandPasteEngineFactory(device.services().makeQueue, device.mainQueue, device.recorder)};
    files = FileTransferCoordinator::make(device.identity, options, services);
    files->onClipboardSelection = [this](const Uuid&, const std::optional<Uuid>& id, const auto&) { offer = id; };
    files->onProgress = [this](const FileTransferProgress& event) { progress.push_back(event); };
    files->onPasted = [this](const Uuid&, const std::vector<std::string>& items) { pasted = items; };
  }
  const Uuid& id() const { return device.identity->id(); }
  bool finished() const { return !progress.empty() && FileTransferProgress::isFinal(progress.back().phase); }

  testing::Device& device;
  TempTree folders;
  std::shared_ptr<FileTransferCoordinator> files;
  std::optional<Uuid> offer;
  std::vector<FileTransferProgress> progress;
  std::optional<std::vector<std::string>> pasted;
};

class PasteOverFileLaneTest : public testing::LaneTest {
protected:
  void SetUp() override {
    a = std::make_unique<PasteSide>(addDevice(0, 1));
    b = std::make_unique<PasteSide>(addDevice(1, 2));
    a->files->updateTrust({testing::trusted(*b->device.identity)});
    b->files->updateTrust({testing::trusted(*a->device.identity)});
    a->files->start();
    b->files->start();
    pump();
    b->files->connect(testing::trusted(*a->device.identity), "10.0.0.1", FileTransferCoordinator::kDefaultPort);
    pump();
    a->files->allow(b->id(), true);
    b->files->allow(a->id(), true);
    pump();
  }
  void TearDown() override {
    a->files.reset();
    b->files.reset();
    pump();
  }
  // Pumps the machines until `done`; the offering side's streams work on
  // their own threads and hop onto its queue.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 2000; ++round) {
      pump();
      if (done()) return true;
      a->device.laneQueue.waitAndDrain(0.01);
    }
    return done();
  }

  std::unique_ptr<PasteSide> a;
  std::unique_ptr<PasteSide> b;
};

TEST_F(PasteOverFileLaneTest, OfferedTreeIsPastedIntoTheFolder) {
  a->folders.file("copied/Album/one.txt", "one", 0640);
  a->folders.file("copied/Album/two.bin", std::string(100000, 't'));
  a->folders.link("copied/Album/latest", "one.txt");
  b->folders.folder("Desktop");

  a->files->allowSending(b->id(), true);
  a->files->advertise({a->folders.url("copied/Album")}, b->id(), std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return b->offer.has_value(); }));
  b->files->paste(a->id(), *b->offer, b->folders.url("Desktop"));
  ASSERT_TRUE(pumpUntil([&] { return b->finished(); }));

  EXPECT_EQ(b->progress.back().message, FileTransferText::copyComplete);
  EXPECT_EQ(b->progress.back().copiedItems, 1u);
  EXPECT_EQ(b->folders.read("Desktop/Album/one.txt"), "one");
  EXPECT_EQ(b->folders.read("Desktop/Album/two.bin"), std::string(100000, 't'));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(b->folders.mode("Desktop/Album/one.txt"), 0640u & ~mask);
  ASSERT_TRUE(b->pasted);
  EXPECT_EQ(*b->pasted, std::vector<std::string>{b->folders.url("Desktop/Album")});
}

TEST_F(PasteOverFileLaneTest, WithdrawnPermissionEndsThePull) {
  a->folders.file("copied/big.bin", std::string(1 << 20, 'b'));
  b->folders.folder("Desktop");
  a->files->allowSending(b->id(), true);
  a->files->advertise({a->folders.url("copied/big.bin")}, b->id(), std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return b->offer.has_value(); }));
  b->files->paste(a->id(), *b->offer, b->folders.url("Desktop"));
  b->files->allow(a->id(), false);
  ASSERT_TRUE(pumpUntil([&] { return b->finished(); }));
  EXPECT_EQ(b->progress.back().phase, FileTransferProgress::Phase::failed);
  if (b->folders.exists("Desktop/big.bin")) {
    EXPECT_EQ(b->folders.read("Desktop/big.bin").size(), 1u << 20) << "no partial file stays";
  }
}

}  // namespace
}  // namespace quandrel

