#include "engine/paste/remote_file_pasteboard.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "engine/clipboard/clipboard_publication.h"
#include "engine/paste/paste_test_support.h"
#include "platform/fake/fake_paste_shortcut.h"
#include "platform/fake/fake_pasteboard.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

namespace pt = platform::pasteboard_type;
using Item = platform::Pasteboard::Item;
using Target = platform::PasteShortcut::Target;
using Destination = RemoteFilePasteboard::Destination;

using testing::bytesOf;

Item textItem(std::string_view text) { return {{std::string(pt::kPlainText), bytesOf(text)}}; }

const Target kFileManager{0x400001, 4242, "org.gnome.Nautilus", true};
const Target kEditor{0x600001, 5151, "gedit", false};

// Holds the pasteboard lock on a thread of its own until destroyed.
class LockHolder {
public:
  explicit LockHolder(PasteboardAccess& access) {
    std::promise<void> held;
    thread_ = std::thread([&access, &held, this] {
      auto locked = access.lock();
      held.set_value();
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return done_; });
    });
    held.get_future().wait();
  }
  ~LockHolder() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// The placeholder on a fake pasteboard and a fake paste chord; the main
// queue in `main_`, the destination queue in `destination_`, so a test sees
// a resolution under way.
class RemoteFilePasteboardTest : public ::testing::Test {
protected:
  void SetUp() override {
    shortcut_.setFocusedWindow(kFileManager);
    // The folder is looked for elsewhere (`destination_`) and the answer
    // comes back on the main queue.
    board_->destinationResolver = [this](const Target& window, std::function<void(Destination)> done) {
      resolved_.push_back(window);
      destination_.async([this, done = std::move(done)] {
        main_.async([done, result = destination_result_] { done(result); });
      });
    };
    board_->onPaste = [this](const Uuid& peer, const Uuid& offer, const std::string& folder) {
      pastes_.push_back({peer, offer, folder});
    };
    board_->onError = [this](FileTransferText text) { errors_.push_back(text); };
    board_->onDiagnostic = [this](const std::string& word) { diagnostics_.push_back(word); };
  }
  void TearDown() override {
    board_.reset();
    observer_.reset();
  }

  void settle() {
    while (main_.drain() + destination_.drain() > 0) {
    }
  }
  void offer(const Uuid& peer, std::optional<Uuid> id, std::optional<ClipboardSourceRevision> revision = {}) {
    board_->offer(peer, id, revision);
  }
  // A press of the chord, then everything it started.
  bool press(const Target& target = kFileManager) {
    const bool swallowed = shortcut_.press(target);
    settle();
    return swallowed;
  }
  std::optional<RemoteFilePasteboard::Selection> placeholder() const {
    const auto data = fake_.firstData(pt::kRemoteFiles);
    return data ? RemoteFilePasteboard::Selection::decode(*data) : std::nullopt;
  }
  bool isArmed() { return board_->isArmed() && shortcut_.isArmed(); }

  struct Paste {
    Uuid peer;
    Uuid offer;
    std::string folder;
    friend bool operator==(const Paste&, const Paste&) = default;
  };

  ManualScheduler clock_{1.0};
  DrainableMainQueue main_;
  DrainableMainQueue destination_;
  SerialQueue idle_{"placeholder-idle"};
  platform::FakePasteboard fake_{3};
  PasteboardAccess access_{fake_};
  platform::FakePasteShortcut shortcut_{main_};
  std::shared_ptr<PasteboardObserver> observer_ =
      PasteboardObserver::make(testing::ManualEngineQueue::factory(main_, clock_, idle_), main_);
  std::shared_ptr<RemoteFilePasteboard> board_ = RemoteFilePasteboard::make(main_, {access_, *observer_, &shortcut_});

  const Uuid peer_ = Uuid::random();
  const Uuid other_ = Uuid::random();
  const Uuid offer_ = Uuid::random();
  Destination destination_result_{"/home/u/Documents", false, false, false, "folder"};
  std::vector<Target> resolved_;
  std::vector<Paste> pastes_;
  std::vector<FileTransferText> errors_;
  std::vector<std::string> diagnostics_;
};

TEST_F(RemoteFilePasteboardTest, TheSelectionRecordIsJsonWithPeerAndOffer) {
  const RemoteFilePasteboard::Selection selection{peer_, offer_};
  const auto text = json::serialize(selection.toJson());
  EXPECT_NE(text.find("\"peer\":\"" + peer_.toString() + "\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"offer\":\"" + offer_.toString() + "\""), std::string::npos) << text;
  EXPECT_EQ(RemoteFilePasteboard::Selection::decode(bytesOf(text)), selection);
  const std::string extra = "{\"peer\":\"" + peer_.toString() + "\",\"offer\":\"" + offer_.toString() + "\",\"x\":1}";
  EXPECT_EQ(RemoteFilePasteboard::Selection::decode(bytesOf(extra)), selection);
  for (std::string bad : {"{\"peer\":\"" + peer_.toString() + "\"}", std::string("{\"peer\":1,\"offer\":2}"),
                          std::string("[]"), std::string("not json"), std::string()}) {
    EXPECT_EQ(RemoteFilePasteboard::Selection::decode(bytesOf(bad)), std::nullopt) << bad;
  }
}

TEST_F(RemoteFilePasteboardTest, PublishingWritesThePlaceholderUnlessThePeerShowsSomethingNewer) {
  const Uuid session = Uuid::random();
  const ClipboardSourceRevision older{session, 4}, shown{session, 5};
  auto stampedText = [&](const ClipboardSourceRevision& revision) {
    Item item = textItem("peer text");
    ClipboardPublication::stamp(item, peer_, revision);
    return std::vector<Item>{item};
  };
  struct Case {
    const char* name;
    std::vector<Item> before;
    std::optional<ClipboardSourceRevision> revision;
    bool published;
    bool keepsText;  // the content already there stays beside the placeholder
    bool stamped;
  };
  const Case cases[] = {
      {"no revision: the placeholder alone", {textItem("local")}, std::nullopt, true, false, false},
      {"a revision is stamped beside it", {textItem("local")}, shown, true, false, true},
      {"the same state clipboard sharing shows: joined to it", stampedText(shown), shown, true, true, true},
      {"an older state than the one shown: ignored", stampedText(shown), older, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.copy(c.before);
    offer(other_, std::nullopt);
    const Uuid id = Uuid::random();
    offer(peer_, id, c.revision);
    settle();
    EXPECT_EQ(placeholder(), c.published ? std::optional(RemoteFilePasteboard::Selection{peer_, id}) : std::nullopt);
    EXPECT_EQ(fake_.firstData(pt::kPlainText).has_value(), c.keepsText);
    const auto stamp = fake_.firstData(pt::kClipboardSource);
    EXPECT_EQ(stamp.has_value(), c.stamped);
    if (stamp && c.published) {
      EXPECT_EQ(ClipboardPublication::decode(*stamp)->revision, *c.revision);
    }
    EXPECT_EQ(isArmed(), c.published);
    offer(peer_, std::nullopt);
  }
}

TEST_F(RemoteFilePasteboardTest, OnlyThePublishingPeerWithdrawsAndOnlyItsOwnPlaceholder) {
  offer(peer_, offer_);
  offer(other_, std::nullopt);  // not the published peer
  EXPECT_TRUE(placeholder().has_value());
  offer(peer_, std::nullopt);
  EXPECT_TRUE(fake_.content().empty());
  EXPECT_FALSE(isArmed());

  offer(peer_, offer_);
  fake_.copyText("the user's own copy");
  offer(peer_, std::nullopt);
  EXPECT_EQ(fake_.firstData(pt::kPlainText), bytesOf("the user's own copy"));
  board_->paste("/tmp");
  EXPECT_EQ(errors_, std::vector{FileTransferText::notCurrent});
}

TEST_F(RemoteFilePasteboardTest, ARefusedWriteLeavesNothingPublished) {
  fake_.refuseWrites(true);
  offer(peer_, offer_);
  EXPECT_FALSE(isArmed());
  board_->paste("/tmp");
  EXPECT_TRUE(pastes_.empty());
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(RemoteFilePasteboardTest, ThePasteChordOverAFileManagerPullsIntoItsFolder) {
  EXPECT_FALSE(press()) << "nothing published: the chord is not looked at";
  offer(peer_, offer_);
  ASSERT_TRUE(isArmed());

  EXPECT_FALSE(press(kEditor)) << "another program's paste";
  EXPECT_TRUE(resolved_.empty());

  EXPECT_TRUE(shortcut_.press(kFileManager));
  main_.drain();  // the resolution is under way on the destination queue
  EXPECT_TRUE(shortcut_.press(kFileManager)) << "swallowed while resolving";
  settle();
  EXPECT_EQ(resolved_, std::vector<Target>{kFileManager}) << "one resolution";
  EXPECT_EQ(pastes_, (std::vector<Paste>{{peer_, offer_, "/home/u/Documents"}}));
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"folder"});

  // The user copies something else: the chord goes back to the programs.
  fake_.copyText("local");
  EXPECT_FALSE(press());
  clock_.advance(PasteboardObserver::kInterval);
  settle();
  EXPECT_FALSE(isArmed());
  EXPECT_EQ(resolved_.size(), 1u);
}

TEST_F(RemoteFilePasteboardTest, ABusyPasteboardLockPassesThePressOnWithoutWaiting) {
  offer(peer_, offer_);
  {
    LockHolder busy(access_);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(shortcut_.press(kFileManager));
    // Not a timing goal: waiting would never return while the lock is held.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  settle();
  EXPECT_TRUE(resolved_.empty());
  EXPECT_TRUE(press());
  EXPECT_EQ(pastes_.size(), 1u);
}

TEST_F(RemoteFilePasteboardTest, EachResolutionOutcomeEndsInAPasteAMessageOrSilence) {
  constexpr auto automation = FileTransferText::automationDenied;
  constexpr auto noFolder = FileTransferText::noFolder;
  struct Case {
    const char* name;
    Destination destination;
    enum { nothing, copied, refocused } meanwhile;
    int pastes;
    std::vector<FileTransferText> errors;
  };
  const Case cases[] = {
      {"a folder", {"/srv/drop", false, false, false, "folder"}, Case::nothing, 1, {}},
      {"a text field being edited", {std::nullopt, true, false, false, "editing"}, Case::nothing, 0, {}},
      {"the person closed the chooser", {std::nullopt, false, true, false, "cancelled"}, Case::nothing, 0, {}},
      {"not permitted to ask", {std::nullopt, false, false, true, "denied"}, Case::nothing, 0, {automation}},
      {"no usable folder", {std::nullopt, false, false, false, "none"}, Case::nothing, 0, {noFolder}},
      {"the pasteboard changed meanwhile", {"/srv/drop", false, false, false, "folder"}, Case::copied, 0, {}},
      {"the user went to another window", {"/srv/drop", false, false, false, "folder"}, Case::refocused, 0, {}},
      {"a folder picked in the chooser, the focus elsewhere",
       {"/srv/drop", false, false, false, "chooser", true}, Case::refocused, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pastes_.clear();
    errors_.clear();
    diagnostics_.clear();
    shortcut_.setFocusedWindow(kFileManager);
    offer(peer_, Uuid::random());
    destination_result_ = c.destination;
    ASSERT_TRUE(shortcut_.press(kFileManager));
    main_.drain();
    if (c.meanwhile == Case::copied) fake_.copyText("x");
    if (c.meanwhile == Case::refocused) shortcut_.setFocusedWindow(kEditor);
    settle();
    EXPECT_EQ(pastes_.size(), static_cast<std::size_t>(c.pastes));
    EXPECT_EQ(errors_, c.errors);
    EXPECT_EQ(diagnostics_, std::vector<std::string>{c.destination.diagnostic});
  }
}

TEST_F(RemoteFilePasteboardTest, TheDesktopActionPastesIntoExactlyOneFolder) {
  char pattern[] = "/tmp/placeholder-action-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder(pattern);
  std::ofstream(folder / "file.txt") << "x";
  std::filesystem::create_directory_symlink(folder, folder / "link");
  constexpr auto one = FileTransferText::oneFolder;
  constexpr auto notCurrent = FileTransferText::notCurrent;
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    bool current;
    std::optional<FileTransferText> error;
  };
  const Case cases[] = {
      {"one folder", {folder.string()}, true, std::nullopt},
      {"one folder, nothing current", {folder.string()}, false, notCurrent},
      {"two folders", {folder.string(), "/tmp"}, true, one},
      {"none", {}, true, one},
      {"a file", {(folder / "file.txt").string()}, true, one},
      {"a link to a folder", {(folder / "link").string()}, true, one},
      {"missing", {(folder / "gone").string()}, true, one},
      {"relative", {"Documents"}, true, one},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pastes_.clear();
    if (c.current) {
      offer(peer_, offer_);
    } else {
      fake_.copyText("something local");
    }
    EXPECT_EQ(board_->pasteFromDesktopAction(c.folders), c.error);
    const std::vector<Paste> expected =
        c.error ? std::vector<Paste>{} : std::vector<Paste>{Paste{peer_, offer_, folder.string()}};
    EXPECT_EQ(pastes_, expected);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(RemoteFilePasteboardTest, WithoutAPasteChordTheDesktopActionStillWorks) {
  board_.reset();
  board_ = RemoteFilePasteboard::make(main_, {access_, *observer_, nullptr});
  offer(peer_, offer_);
  EXPECT_FALSE(shortcut_.isArmed());
  EXPECT_EQ(board_->pasteFromDesktopAction({"/tmp"}), std::nullopt);

  // A chord another program holds: publishing still works.
  board_.reset();
  shortcut_.failArming(platform::PlatformError::failed("held"));
  board_ = RemoteFilePasteboard::make(main_, {access_, *observer_, &shortcut_});
  offer(peer_, offer_);
  EXPECT_TRUE(placeholder().has_value());
  EXPECT_FALSE(shortcut_.isArmed());
}

}  // namespace
}  // namespace quandrel
