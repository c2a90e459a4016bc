// Two installed programs on two computers of a private link, paired, with
// clipboard sharing as a person uses it: what is copied on one display
// (xclip owning its CLIPBOARD selection) can be pasted on the other (xclip
// reading it) byte for byte, text and pictures, both ways and up to a
// picture of 30 MiB; a copy beyond the size limits is refused with the
// clipboard status saying so and nothing of it reaches the other computer;
// and once the person has turned sharing with the other computer off (the
// preference changed while the program was quit; the inspector's "Send
// clipboard" switch is driven by its own test), a copy no longer travels
// there, while the other computer's copies still arrive.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/workspace_preferences_store.h"
#include "platform/linux/testing/child_process.h"
#include "runtime/uuid.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

using testing::ChildProcess;
using testing::clipboardContent;
using testing::clipboardOwnerCommand;
using testing::commandOutput;
using testing::Identity;
using testing::kProgramPatience;
using testing::kWindowReader;
using testing::occurrences;
using testing::ProgramSide;
using testing::shellLine;
using testing::waitUntil;

// The X selection targets of the copies: UTF-8 text and a PNG picture.
constexpr const char* kText = "UTF8_STRING";
constexpr const char* kPng = "image/png";

// A 30 MiB picture: 4096 x 2560 pixels of stored RGB noise (31,462,308 bytes
// with the PNG framing, under the 32 MiB that one representation may have).
constexpr int kLargeWidth = 4096;
constexpr int kLargeHeight = 2560;
// Text beyond the 32 MiB that one representation may have.
constexpr std::size_t kOversizedTextBytes = std::size_t{40} << 20;

// Bounds a broken or starved build's wait for the 30 MiB picture to cross.
constexpr std::chrono::milliseconds kLargePatience{180000};
// How long a copy that must not travel is watched for: 16 of the sender's
// 0.25 s polling periods, while a copy that is sent is offered within one.
constexpr std::chrono::milliseconds kUnsentCopyWatch{4000};

// What the program logs about the clipboard.
std::string clipboardLaneReady(const std::string& peer) { return "Clipboard channel ready peer=" + peer; }
constexpr const char* kPublished = "Clipboard published representations=";
constexpr const char* kOfferAccepted = "Clipboard offer accepted";
constexpr const char* kSnapshotRejected = "Clipboard snapshot rejected";
// The clipboard line of the window of a computer whose copy is refused.
constexpr const char* kRefusedStatus = "Clipboard content is too large or unsupported";

class ClipboardProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists("/usr/bin/xclip")) GTEST_SKIP() << "/usr/bin/xclip is missing (scripts/setup installs it)";
  }

  void TearDown() override {
    // The copying clients go before their displays.
    copiers_.clear();
    PairedProgramsTest::TearDown();
  }

  // Copies `bytes` as `target` on the side's display, as a program that
  // owns the clipboard until something else is copied there.
  void copy(const ProgramSide& side, const std::string& target, const std::string& bytes) {
    const std::filesystem::path payload = scratch_ / ("copy-" + std::to_string(copiers_.size()));
    {
      std::ofstream out(payload, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good()) << "cannot write " << payload;
    }
    const std::filesystem::path log = output_ / (side.label() + "-xclip-" + std::to_string(copiers_.size()) + ".log");
    copiers_.emplace_back(clipboardOwnerCommand(side.display(), target, payload), log, true);
  }

  // What pasting `target` on the side's display gives (empty when nothing
  // of that type is on its clipboard).
  static std::string pasted(const ProgramSide& side, const std::string& target) {
    return clipboardContent(side.display(), target, 60);
  }

  // A fresh PNG of `width` x `height` noise pixels, deflated at `level`.
  std::string noisePicture(int width, int height, int level) {
    const std::filesystem::path file = scratch_ / ("noise-" + std::to_string(width) + "x" + std::to_string(height));
    const std::filesystem::path script = std::filesystem::path(kWindowReader).parent_path() / "noise_png.py";
    commandOutput(shellLine({"/usr/bin/python3", script.string(), std::to_string(width), std::to_string(height),
                             std::to_string(level), file.string()}));
    return testing::readTextFile(file);
  }

  // Waits until `to` has published a copy more than it had (`published`
  // before) and pasting `target` there gives `bytes`.
  ::testing::AssertionResult arrives(const ProgramSide& to, int published, const std::string& target,
                                     const std::string& bytes, std::chrono::milliseconds patience = kProgramPatience) {
    if (!waitUntil([&] { return to.count(kPublished) > published; }, patience)) {
      return ::testing::AssertionFailure() << to.label() << " published nothing\n" << logs();
    }
    std::string got;
    if (waitUntil([&] { return (got = pasted(to, target)) == bytes; }, kProgramPatience)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pasting " << target << " on " << to.label() << " gave " << got.size()
                                         << " bytes, not the " << bytes.size() << " copied\n"
                                         << logs();
  }

  // The window's clipboard line reads `status`.
  bool showsStatus(const ProgramSide& side, std::string_view status) const {
    return side.windowText(std::filesystem::path(kWindowReader)).find(": " + std::string(status)) != std::string::npos;
  }

  // Both programs started, with their clipboard lanes to each other ready.
  void startBoth(const Identity& ida, const Identity& idb) {
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(waitUntil([&] { return a_->count(clipboardLaneReady(idb.id)) > 0 && b_->count(clipboardLaneReady(ida.id)) > 0; },
                          kProgramPatience))
        << "the clipboard lanes did not connect\n"
        << logs();
  }

  // The side's workspace preferences with clipboard sharing to `peer`
  // turned off entirely: neither on every copy nor before a paste.
  static void stopSharingWith(const ProgramSide& side, const Identity& peer) {
    const WorkspacePreferencesStore store(side.stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto id = Uuid::fromString(peer.id);
    ASSERT_TRUE(id.has_value()) << peer.id;
    PeerPreferences rules = preferences.preferences(*id);
    rules.sendClipboard = false;
    rules.shareOnPaste = false;
    preferences.set(rules, *id);
    store.save(preferences);
  }

  std::vector<ChildProcess> copiers_;
};

TEST_F(ClipboardProgramIntegrationTest, CopiesArriveIntactBothWaysUntilSharingIsTurnedOff) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  ASSERT_NO_FATAL_FAILURE(startBoth(ida, idb));

  // Sharing is on by default, on every copy.
  const std::string text = "Gr\u00fc\u00dfe \u2014 \u65e5\u672c\u8a9e \u2713\nsecond line\twith a tab\n";
  const int textsBefore = b.count(kPublished);
  ASSERT_NO_FATAL_FAILURE(copy(a, kText, text));
  EXPECT_TRUE(arrives(b, textsBefore, kText, text));

  const std::string picture = noisePicture(64, 48, 6);
  ASSERT_GT(picture.size(), 64u * 48u);
  const int picturesBefore = b.count(kPublished);
  ASSERT_NO_FATAL_FAILURE(copy(a, kPng, picture));
  EXPECT_TRUE(arrives(b, picturesBefore, kPng, picture));

  const std::string reply = "copied on b \u2192 pasted on a";
  const int repliesBefore = a.count(kPublished);
  ASSERT_NO_FATAL_FAILURE(copy(b, kText, reply));
  EXPECT_TRUE(arrives(a, repliesBefore, kText, reply));

  // Too large: a says so and offers nothing; b keeps its own copy.
  const int offeredToB = b.count(kOfferAccepted);
  const int publishedOnB = b.count(kPublished);
  std::string oversized(kOversizedTextBytes, 'x');
  for (std::size_t at = 79; at < oversized.size(); at += 80) oversized[at] = '\n';
  ASSERT_NO_FATAL_FAILURE(copy(a, kText, oversized));
  EXPECT_TRUE(waitUntil([&] { return a.count(kSnapshotRejected) > 0; }, kProgramPatience)) << logs();
  EXPECT_TRUE(waitUntil([&] { return showsStatus(a, kRefusedStatus); }, kProgramPatience))
      << a.windowText(std::filesystem::path(kWindowReader));
  EXPECT_EQ(b.count(kOfferAccepted), offeredToB) << logs();
  EXPECT_EQ(b.count(kPublished), publishedOnB) << logs();
  EXPECT_EQ(pasted(b, kText), reply);
  a.screenshot("refused");

  // A 30 MiB picture crosses intact.
  const std::string large = noisePicture(kLargeWidth, kLargeHeight, 0);
  ASSERT_GT(large.size(), std::size_t{30} << 20);
  ASSERT_NO_FATAL_FAILURE(copy(a, kPng, large));
  EXPECT_TRUE(arrives(b, publishedOnB, kPng, large, kLargePatience));

  // a turns sharing with b off (quit, preference changed, started again):
  // a's copies stay on a, b's still arrive.
  a.quitProgram();
  ASSERT_NO_FATAL_FAILURE(stopSharingWith(a, idb));
  const int readyOnB = b.count(clipboardLaneReady(ida.id));
  a.startProgram();
  ASSERT_TRUE(waitUntil([&] { return a.count(clipboardLaneReady(idb.id)) > 0 && b.count(clipboardLaneReady(ida.id)) > readyOnB; },
                        kProgramPatience))
      << "the clipboard lanes did not connect again\n"
      << logs();
  const int publishedBefore = b.count(kPublished);
  const int offeredBefore = b.count(kOfferAccepted);
  const std::string unshared = "kept on a";
  ASSERT_NO_FATAL_FAILURE(copy(a, kText, unshared));
  waitUntil([&] { return b.count(kOfferAccepted) > offeredBefore; }, kUnsentCopyWatch);
  EXPECT_EQ(b.count(kOfferAccepted), offeredBefore) << "b was offered a's copy\n" << logs();
  const std::string fromB = "still shared from b";
  const int fromBBefore = a.count(kPublished);
  ASSERT_NO_FATAL_FAILURE(copy(b, kText, fromB));
  EXPECT_TRUE(arrives(a, fromBBefore, kText, fromB));
  EXPECT_EQ(b.count(kPublished), publishedBefore) << logs();
  EXPECT_EQ(pasted(b, kText), fromB);
}

}  // namespace
}  // namespace quandrel
