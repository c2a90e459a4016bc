#include "engine/files/file_clipboard_monitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/clipboard/clipboard_test_support.h"
#include "platform/fake/fake_pasteboard.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

namespace pt = platform::pasteboard_type;
using Item = platform::Pasteboard::Item;

Item fileItem(std::string_view url) { return {{std::string(pt::kFileUrl), Bytes(url.begin(), url.end())}}; }
Item textItem(std::string_view text) { return {{std::string(pt::kPlainText), Bytes(text.begin(), text.end())}}; }
Item placeholderItem() { return {{std::string(pt::kRemoteFiles), Bytes{'{', '}'}}}; }

std::vector<Item> fileItems(std::size_t count) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(fileItem("file:///home/u/f" + std::to_string(i)));
  return items;
}

// The monitor on a fake pasteboard: the observer's ticks and the main queue
// on `main_`, the reads on `reads_`, both on a manual clock, so a test can
// stop between poll, read and delivery.
class FileClipboardMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    monitor_->onFiles = [this](const std::vector<std::string>& urls) {
      events_.push_back("files " + std::to_string(urls.size()));
    };
    monitor_->onSelection = [this](const std::vector<std::string>& urls, const ClipboardSourceRevision& revision,
                                   bool cut) {
      selections_.push_back({urls, revision, cut});
      deliveredAt_.push_back(board_.changeCount());
    };
    monitor_->onCleared = [this] { events_.push_back("cleared"); };
    monitor_->onTooManyFiles = [this](std::size_t count) { events_.push_back("too many " + std::to_string(count)); };
  }
  void TearDown() override {
    monitor_.reset();
    observer_.reset();
  }

  void settle() {
    while (main_.drain() + reads_.drain() > 0) {
    }
  }
  void enable(bool enabled = true) {
    monitor_->setEnabled(enabled);
    settle();
  }
  // One observer tick, whose poll queues a read that has not run yet.
  void pollOnly() {
    clock_.advance(PasteboardObserver::kInterval);
    main_.drain();
  }
  void tick() {
    pollOnly();
    settle();
  }
  // Events since the last call.
  std::vector<std::string> taken() { return std::exchange(events_, {}); }

  struct Selection {
    std::vector<std::string> urls;
    ClipboardSourceRevision revision;
    bool cut = false;
  };

  ManualScheduler clock_{5.0};
  DrainableMainQueue main_;
  DrainableMainQueue reads_;
  SerialQueue idle_{"monitor-idle"};
  platform::FakePasteboard board_{7};
  PasteboardAccess access_{board_};
  std::shared_ptr<PasteboardObserver> observer_ =
      PasteboardObserver::make(testing::ManualEngineQueue::factory(main_, clock_, idle_), main_);
  std::shared_ptr<FileClipboardMonitor> monitor_ = FileClipboardMonitor::make(
      testing::ManualEngineQueue::factory(reads_, clock_, idle_), main_, access_, *observer_);
  std::vector<std::string> events_;
  std::vector<Selection> selections_;
  std::vector<std::int64_t> deliveredAt_;
};

TEST_F(FileClipboardMonitorTest, EachCopyReportsItsFilesOrClearedOrNothing) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<std::string> events;
    std::vector<std::string> urls;  // of the selection, when files are reported
    bool cut = false;
  };
  Item cutFirst = fileItem("file:///a");
  cutFirst.push_back({std::string(pt::kFilesCut), {}});
  std::vector<Item> mixed = {textItem("note"), fileItem("file:///a"), fileItem("https://example.invalid/x"),
                             fileItem("FILE:///b%20c")};
  std::vector<Item> withPlaceholder = {placeholderItem(), fileItem("file:///a")};
  const Case cases[] = {
      // What is no local file stays, for the offer to leave out by name.
      {"files in item order, other locations with them",
       mixed,
       {"files 3"},
       {"file:///a", "https://example.invalid/x", "FILE:///b%20c"}},
      {"a cut is said so", {cutFirst, fileItem("file:///b")}, {"files 2"}, {"file:///a", "file:///b"}, true},
      {"text alone", {textItem("hello")}, {"cleared"}, {}},
      {"an emptied pasteboard", {}, {"cleared"}, {}},
      {"only URLs of other schemes", {fileItem("https://example.invalid/")}, {"cleared"}, {}},
      {"a peer's placeholder: our own write, no report", withPlaceholder, {}, {}},
      {"512 files are still offered", fileItems(512), {"files 512"}, {}},
      // Not cleared, yet the earlier selection is gone: the owner withdraws it.
      {"513 files are too many", fileItems(513), {"too many 513"}, {}},
  };
  enable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    selections_.clear();
    board_.copy(c.items);
    tick();
    EXPECT_EQ(taken(), c.events);
    if (!c.urls.empty()) {
      ASSERT_EQ(selections_.size(), 1u);
      EXPECT_EQ(selections_[0].urls, c.urls);
      EXPECT_EQ(selections_[0].cut, c.cut);
    }
    EXPECT_EQ(selections_.size(), c.events.size() == 1 && c.events[0].starts_with("files") ? 1u : 0u);
  }
}

TEST_F(FileClipboardMonitorTest, TheRevisionIsTheStateDeliveredInThisProcessSession) {
  enable();
  board_.copy(fileItems(1));
  tick();
  board_.copy(fileItems(2));
  tick();
  ASSERT_EQ(selections_.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(selections_[i].revision.session, access_.session());
    EXPECT_EQ(selections_[i].revision.change, deliveredAt_[i]);
  }
  EXPECT_LT(selections_[0].revision.change, selections_[1].revision.change);
}

TEST_F(FileClipboardMonitorTest, WhatIsThereBeforeEnablingIsNeverReported) {
  board_.copy(fileItems(3));  // before the monitor watches
  tick();
  enable();
  tick();
  tick();
  EXPECT_TRUE(taken().empty());

  enable(false);
  board_.copy(fileItems(2));  // while disabled
  tick();
  enable();
  tick();
  EXPECT_TRUE(taken().empty());

  board_.copy(fileItems(4));
  tick();
  EXPECT_EQ(taken(), std::vector<std::string>{"files 4"});
}

TEST_F(FileClipboardMonitorTest, EnablingWhileTheLockIsBusyAdoptsTheNextCountSilently) {
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  std::thread holder([&] {
    auto locked = access_.lock();
    std::unique_lock lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  enable();  // tries the lock: busy
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  holder.join();

  board_.copy(fileItems(1));
  tick();  // adopted as the baseline
  EXPECT_TRUE(taken().empty());
  board_.copy(fileItems(2));
  tick();
  EXPECT_EQ(taken(), std::vector<std::string>{"files 2"});
}

// Where the pasteboard reports its changes, copies are reported without any
// tick; a baseline that a busy lock held back is read for the monitor as
// soon as the lock is free, not taken from the next copy.
TEST_F(FileClipboardMonitorTest, WithAChangeWatchCopiesAreReportedAtOnceAndNoCopyBecomesTheBaseline) {
  board_.offerChangeWatch(true);
  testing::PasteboardLockHolder holder(access_);
  enable();  // tries the lock: busy
  holder.release();
  tick();  // the observer's retry reads the baseline

  board_.copy(fileItems(1));
  settle();
  EXPECT_EQ(taken(), std::vector<std::string>{"files 1"});
  board_.copy({textItem("note")});
  settle();
  EXPECT_EQ(taken(), std::vector<std::string>{"cleared"});

  // The program's own write, suppressed as it is reported.
  ASSERT_TRUE(board_.write(fileItems(2)));
  monitor_->suppressCurrentChange();
  settle();
  tick();
  EXPECT_TRUE(taken().empty());
}

TEST_F(FileClipboardMonitorTest, OnlyTheStateStillCurrentAtReadAndDeliveryIsReported) {
  enable();
  // Two copies within one interval: one report, for the later.
  board_.copy(fileItems(1));
  board_.copy(fileItems(2));
  tick();
  EXPECT_EQ(taken(), std::vector<std::string>{"files 2"});

  // A copy while the read is queued: that read finds a newer count and stops.
  board_.copy(fileItems(3));
  pollOnly();
  board_.copy(fileItems(4));
  settle();
  EXPECT_TRUE(taken().empty());
  tick();
  EXPECT_EQ(taken(), std::vector<std::string>{"files 4"});

  // A copy between the read and its delivery: the delivery drops it.
  board_.copy(fileItems(5));
  pollOnly();
  reads_.drain();
  board_.copy(fileItems(6));
  settle();
  EXPECT_TRUE(taken().empty());
  tick();
  EXPECT_EQ(taken(), std::vector<std::string>{"files 6"});
}

TEST_F(FileClipboardMonitorTest, SuppressionAndDisablingDropReadsUnderWay) {
  enable();
  // The program itself put files on the pasteboard: not offered back.
  ASSERT_TRUE(board_.write(fileItems(2)));
  monitor_->suppressCurrentChange();
  settle();
  tick();
  EXPECT_TRUE(taken().empty());

  // Suppression after the poll: the queued read is dropped.
  board_.copy(fileItems(3));
  pollOnly();
  monitor_->suppressCurrentChange();
  settle();
  tick();
  EXPECT_TRUE(taken().empty());

  // Disabling during a read delivers nothing; enabling again does not bring it back.
  board_.copy(fileItems(4));
  pollOnly();
  enable(false);
  enable();
  tick();
  EXPECT_TRUE(taken().empty());

  board_.copy(fileItems(5));
  tick();
  EXPECT_EQ(taken(), std::vector<std::string>{"files 5"});
}

TEST_F(FileClipboardMonitorTest, ReleasedWithAReadQueuedItReportsNothing) {
  enable();
  board_.copy(fileItems(1));
  pollOnly();
  monitor_.reset();
  settle();
  clock_.advance(1);
  settle();
  EXPECT_TRUE(taken().empty());
}

}  // namespace
}  // namespace quandrel
