// bench-harness: whole-program
// A copy on one computer to the moment it can be pasted on the other, end to
// end between two installed programs: each on a machine of its own (network
// namespace, veth link, Avahi daemon, Xvfb display, session bus), paired,
// with clipboard sharing on as it is by default. A copy is a program taking
// a's clipboard (xclip owning the CLIPBOARD selection); it is there to paste
// on b once b's program owns b's clipboard with it. Both moments are read
// from XFixes selection notices on each display, by one client of each, so
// neither the copying program's start nor the paste's is counted. After
// each sample the pasted bytes are compared with the copied ones (untimed).
//
// Measured for a short text and for a 4 MB picture, one copy every 0.2 s
// after the last one arrived. Printed beside the goal: the text's p50 under
// 50 ms; the picture's figures are printed without one.
//
// And a 10 MB picture as a person pastes it: from the copy on a until a
// paste on b has read all of its bytes (a reader started as soon as b's
// program owns b's clipboard), beside the same paste on one display (from
// the copy until a reader there has all of it; a display of its own, where
// no program of ours reads the copy too), measured in the same run, ten
// copies of each; goal: b's p50 at most twice the one display's. Then each
// program's resident memory: at rest before the copies, right after the
// last, and a minute later; goal: back within 10 MB of the rest level.
// And the short text again with b's main queue busy: b's own window is
// resized back and forth all the while (its layout and repainting run on
// b's main queue), as a person dragging its edge does, beside the same
// copies with b idle, measured in the same run. A received copy's way
// through b's program does not wait for b's main queue, so the busy window
// must add no delay of its own; limit: the busy p50 at most 2 ms above the
// idle one (a fraction of one turn of that window's work, which a message
// crossing the main queue waits for). b's main thread's share of a core is
// printed beside each.
// Needs root (the namespaces) and the desktop tools of scripts/setup; skips
// elsewhere.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/log_watch.h"
#include "bench/percentiles.h"
#include "bench/program_cpu.h"
#include "bench/program_process.h"
#include "bench/window_dragger.h"
#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/display_number.h"
#include "platform/linux/testing/x_display_test.h"
#include "tests/e2e/paired_programs.h"
#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::clipboardContent;
using testing::clipboardOwnerCommand;
using testing::commandOutput;
using testing::Identity;
using testing::ProgramSide;
using testing::shellLine;
using testing::XClient;

constexpr double kGoalTextP50Milliseconds = 50;
constexpr int kTextCopies = 100;
constexpr int kPictureCopies = 10;
// 1024 x 1366 stored RGB noise: 4 MiB of pixels.
constexpr int kPictureWidth = 1024;
constexpr int kPictureHeight = 1366;
// A copy that does not reach b within this counts as lost, not as a sample.
constexpr auto kCopyDeadline = std::chrono::seconds(20);
constexpr auto kPause = std::chrono::milliseconds(200);
// 1826 x 1826 stored RGB noise: 10 MB of pixels.
constexpr int kLargePictureSide = 1826;
constexpr int kLargePictureCopies = 10;
constexpr double kGoalLargePictureRatio = 2.0;
constexpr double kLimitMemoryGrowthMegabytes = 10;
constexpr auto kMemorySettle = std::chrono::seconds(60);
constexpr double kLimitBusyGrowthMilliseconds = 2;

// Hears every new owner of one display's clipboard, with the moment it was
// read off the connection.
class ClipboardOwnerWatch {
public:
  explicit ClipboardOwnerWatch(const std::string& display) : client_(display) {
    if (!client_.ok()) return;
    xcb_connection_t* c = client_.get();
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (extension == nullptr || extension->present == 0) return;
    notifyType_ = static_cast<std::uint8_t>(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    clipboard_ = client_.atom("CLIPBOARD");
    xcb_xfixes_select_selection_input(c, client_.root(), clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(c);
    ok_ = true;
  }

  bool ok() const { return ok_; }

  // Forgets the notices read so far.
  void clear() {
    while (next(Clock::now())) {
    }
  }

  // The moment of the next new owner of the clipboard; none by `deadline`.
  std::optional<Clock::time_point> next(Clock::time_point deadline) {
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(client_.get())) {
        const bool owner = (event->response_type & 0x7f) == notifyType_;
        std::free(event);
        if (owner) return Clock::now();
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd ready{.fd = xcb_get_file_descriptor(client_.get()), .events = POLLIN, .revents = 0};
      ::poll(&ready, 1, static_cast<int>(left));
    }
  }

private:
  XClient client_;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  std::uint8_t notifyType_ = 0;
  bool ok_ = false;
};

class ClipboardCopyToPeer : public testing::PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists("/usr/bin/xclip"))
      GTEST_SKIP() << "/usr/bin/xclip is missing (scripts/setup installs it)";
  }

  void TearDown() override {
    copier_.reset();
    PairedProgramsTest::TearDown();
  }

  // Returns once each program has the other's clipboard channel ready.
  void awaitClipboardLanes(const Identity& ida, const Identity& idb) {
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          return a_->count("Clipboard channel ready peer=" + idb.id) > 0 &&
                 b_->count("Clipboard channel ready peer=" + ida.id) > 0;
        },
        testing::kProgramPatience))
        << "the clipboard lanes did not connect\n"
        << logs();
  }

  std::filesystem::path payload(const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = scratch_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

  // Copies the bytes of `file` as `target` on a's display; the copier
  // before it ends once it no longer owns the clipboard.
  void copy(const std::string& target, const std::filesystem::path& file) {
    copier_.emplace(clipboardOwnerCommand(a_->display(), target, file), output_ / "a-xclip.log", true);
  }

  std::string pastedOnB(const std::string& target) const { return clipboardContent(b_->display(), target, 60); }

  // Copies `file` as `target` on `from` (a display) and times a paste of it
  // on `to` (the same display, or b's): from the new owner on `from` until a
  // reader on `to` has read every byte, the reader started once `to`'s
  // clipboard has a new owner. Milliseconds, or nothing when it did not
  // arrive whole within the deadline.
  std::optional<double> timedPaste(const std::string& from, const std::string& to, const std::string& target,
                                   const std::filesystem::path& file, const std::string& expected,
                                   ClipboardOwnerWatch& onFrom, ClipboardOwnerWatch& onTo) {
    onFrom.clear();
    onTo.clear();
    // Between two programs: when a's program has its snapshot (the copy
    // read), b's has accepted the offer and published it, as their logs say.
    std::optional<Phases> phases;
    std::atomic<bool> watching{to != from};
    std::thread watcher;
    if (watching) {
      watcher = std::thread([&] {
        bench::LogWatch logA(a_->logFile());
        bench::LogWatch logB(b_->logFile());
        Phases seen;
        while (watching) {
          const auto now = Clock::now();
          if (!seen.snapshot && logA.appended().find("Clipboard snapshot") != std::string::npos) seen.snapshot = now;
          const std::string b = logB.appended();
          if (!seen.accepted && b.find("Clipboard offer accepted") != std::string::npos) seen.accepted = now;
          if (!seen.published && b.find("Clipboard published") != std::string::npos) seen.published = now;
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        phases = seen;
      });
    }
    struct Stop {
      std::atomic<bool>& watching;
      std::thread& watcher;
      ~Stop() {
        watching = false;
        if (watcher.joinable()) watcher.join();
      }
    };
    std::optional<double> result;
    {
      Stop stop{watching, watcher};
      copier_.emplace(clipboardOwnerCommand(from, target, file), output_ / "xclip.log", true);
      const auto copied = onFrom.next(Clock::now() + kCopyDeadline);
      if (!copied) return std::nullopt;
      if (to != from && !onTo.next(*copied + kCopyDeadline)) return std::nullopt;
      const auto owned = Clock::now();
      const std::string pasted = clipboardContent(to, target, 20);
      const auto done = Clock::now();
      if (pasted != expected) return std::nullopt;
      result = std::chrono::duration<double, std::milli>(done - *copied).count();
      copiedAt_ = *copied;
      ownedAt_ = owned;
      doneAt_ = done;
    }
    if (phases) lastPhases_ = *phases;
    return result;
  }

  // When each step of a copy to the other program was seen (see timedPaste).
  struct Phases {
    std::optional<Clock::time_point> snapshot, accepted, published;
  };
  std::optional<Phases> lastPhases_;
  Clock::time_point copiedAt_, ownedAt_, doneAt_;

  // Copies each of `contents` in turn and times it to b; prints the figures.
  std::vector<double> measure(const std::string& label, const std::string& target,
                              const std::vector<std::string>& contents, int copies) {
    ClipboardOwnerWatch onA(a_->display());
    ClipboardOwnerWatch onB(b_->display());
    EXPECT_TRUE(onA.ok() && onB.ok()) << "the displays' clipboards cannot be watched";
    if (!onA.ok() || !onB.ok()) return {};
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      files.push_back(payload(label + "-" + std::to_string(i), contents[i]));
    }
    std::vector<double> milliseconds;
    int lost = 0;
    int wrong = 0;
    for (int n = 0; n < copies; ++n) {
      const std::size_t which = static_cast<std::size_t>(n) % contents.size();
      onA.clear();
      onB.clear();
      copy(target, files[which]);
      const auto copied = onA.next(Clock::now() + kCopyDeadline);
      const auto arrived = copied ? onB.next(*copied + kCopyDeadline) : std::nullopt;
      if (!copied || !arrived) {
        ++lost;
        continue;
      }
      milliseconds.push_back(std::chrono::duration<double, std::milli>(*arrived - *copied).count());
      if (pastedOnB(target) != contents[which]) ++wrong;
      std::this_thread::sleep_for(kPause);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf(
        "copy on a to paste on b, %s: p50 %.1f ms, p99 %.1f ms, max %.1f ms, %zu samples, %d lost, "
        "%d pasted other bytes\n",
        label.c_str(), bench::percentile(milliseconds, 0.50), bench::percentile(milliseconds, 0.99),
        milliseconds.empty() ? 0.0 : milliseconds.back(), milliseconds.size(), lost, wrong);
    EXPECT_EQ(wrong, 0) << label << ": b pasted other bytes than copied\n" << logs();
    return milliseconds;
  }

  std::optional<ChildProcess> copier_;
};

TEST_F(ClipboardCopyToPeer, ATenMegabytePictureAndTheMemoryAfterwards) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));
  ASSERT_NO_FATAL_FAILURE(awaitClipboardLanes(ida, idb));
  std::optional<int> pidA, pidB;
  ASSERT_TRUE(testing::waitUntil([&] { return (pidA = bench::programPid(*a_)) && (pidB = bench::programPid(*b_)); },
                                 testing::kProgramPatience));
  const std::filesystem::path script = std::filesystem::path(testing::kWindowReader).parent_path() / "noise_png.py";
  std::vector<std::filesystem::path> files;
  std::vector<std::string> pictures;
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path file = scratch_ / ("large-noise-" + std::to_string(i) + ".png");
    commandOutput(shellLine({"/usr/bin/python3", script.string(), std::to_string(kLargePictureSide),
                             std::to_string(kLargePictureSide + i), "0", file.string()}));
    files.push_back(file);
    pictures.push_back(testing::readTextFile(file));
    ASSERT_GT(pictures.back().size(), std::size_t{10'000'000});
  }
  // The one display: a server of its own, with no program of ours on it.
  testing::DisplayNumber aloneNumber;
  ASSERT_TRUE(aloneNumber.takeAny());
  ChildProcess aloneServer({"/usr/bin/Xvfb", aloneNumber.name(), "-nolisten", "tcp"}, output_ / "alone-xvfb.log", true);
  ASSERT_TRUE(testing::waitUntil([&] { return aloneNumber.serverListening(); }, testing::kDesktopPatience));
  const std::string alone = aloneNumber.name();
  ClipboardOwnerWatch onA(a_->display());
  ClipboardOwnerWatch onB(b_->display());
  ClipboardOwnerWatch onAlone(alone);
  ASSERT_TRUE(onA.ok() && onB.ok() && onAlone.ok()) << "the displays' clipboards cannot be watched";
  const std::string& displayA = a_->display();
  const std::string& displayB = b_->display();
  // A first copy of each, unmeasured, then the programs at rest.
  for (int i = 0; i < 2; ++i) (void)timedPaste(displayA, displayB, "image/png", files[i], pictures[i], onA, onB);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const auto restA = bench::sampleProcess(*pidA);
  const auto restB = bench::sampleProcess(*pidB);
  ASSERT_TRUE(restA && restB);

  std::vector<double> local, remote;
  std::vector<double> snapshotMs, acceptedMs, publishedMs, ownedMs;
  int lost = 0;
  for (int n = 0; n < kLargePictureCopies; ++n) {
    const std::size_t which = static_cast<std::size_t>(n) % 2;
    if (const auto ms = timedPaste(displayA, displayB, "image/png", files[which], pictures[which], onA, onB)) {
      remote.push_back(*ms);
      const auto since = [&](const std::optional<Clock::time_point>& at) {
        return at ? std::chrono::duration<double, std::milli>(*at - copiedAt_).count() : -1.0;
      };
      if (lastPhases_) {
        snapshotMs.push_back(since(lastPhases_->snapshot));
        acceptedMs.push_back(since(lastPhases_->accepted));
        publishedMs.push_back(since(lastPhases_->published));
      }
      ownedMs.push_back(since(ownedAt_));
    } else {
      ++lost;
    }
    std::this_thread::sleep_for(kPause);
    if (const auto ms = timedPaste(alone, alone, "image/png", files[which], pictures[which], onAlone, onAlone))
      local.push_back(*ms);
    std::this_thread::sleep_for(kPause);
  }
  const auto afterA = bench::sampleProcess(*pidA);
  const auto afterB = bench::sampleProcess(*pidB);
  std::this_thread::sleep_for(kMemorySettle);
  const auto settledA = bench::sampleProcess(*pidA);
  const auto settledB = bench::sampleProcess(*pidB);
  ASSERT_TRUE(afterA && afterB && settledA && settledB) << "a program ended\n" << logs();
  std::sort(local.begin(), local.end());
  std::sort(remote.begin(), remote.end());
  const double localP50 = bench::percentile(local, 0.5);
  const double remoteP50 = bench::percentile(remote, 0.5);
  std::printf(
      "10 MB picture pasted on b: p50 %.1f ms, max %.1f ms (%zu, %d lost); the same paste on one display: p50 "
      "%.1f ms, max %.1f ms (%zu); b / one display %.2f (limit %.1f): goal met %s\n",
      remoteP50, remote.empty() ? 0.0 : remote.back(), remote.size(), lost, localP50,
      local.empty() ? 0.0 : local.back(), local.size(), localP50 > 0 ? remoteP50 / localP50 : 0.0,
      kGoalLargePictureRatio,
      !remote.empty() && lost == 0 && remoteP50 <= kGoalLargePictureRatio * localP50 ? "yes" : "no");
  for (auto* steps : {&snapshotMs, &acceptedMs, &publishedMs, &ownedMs}) std::sort(steps->begin(), steps->end());
  std::printf(
      "  its steps from the copy (p50, as the logs and b's display show them): a's snapshot read %.1f ms, b's offer "
      "accepted %.1f ms, b's copy published %.1f ms, b's clipboard owned %.1f ms, pasted %.1f ms\n",
      bench::percentile(snapshotMs, 0.5), bench::percentile(acceptedMs, 0.5), bench::percentile(publishedMs, 0.5),
      bench::percentile(ownedMs, 0.5), remoteP50);
  for (const auto& [label, rest, after, settled] :
       {std::tuple{"a", *restA, *afterA, *settledA}, std::tuple{"b", *restB, *afterB, *settledB}}) {
    const double growth = settled.residentMegabytes - rest.residentMegabytes;
    std::printf(
        "%s's program resident: %.1f MB at rest, %.1f MB after the copies, %.1f MB a minute later; %+.1f MB (limit "
        "%.0f): goal met %s\n",
        label, rest.residentMegabytes, after.residentMegabytes, settled.residentMegabytes, growth,
        kLimitMemoryGrowthMegabytes, growth <= kLimitMemoryGrowthMegabytes ? "yes" : "no");
  }
  EXPECT_EQ(lost, 0) << logs();
}

TEST_F(ClipboardCopyToPeer, ShortTextAndAPicture) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));
  ASSERT_NO_FATAL_FAILURE(awaitClipboardLanes(ida, idb));

  // Two texts in turn, so each copy changes what b has.
  const std::vector<std::string> texts{"a short text copied \u2713", "another short text copied"};
  const auto text = measure("short text", "UTF8_STRING", texts, kTextCopies);
  ASSERT_FALSE(text.empty()) << "no text reached b\n" << logs();

  const std::filesystem::path script = std::filesystem::path(testing::kWindowReader).parent_path() / "noise_png.py";
  std::vector<std::string> pictures;
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path file = scratch_ / ("noise-" + std::to_string(i) + ".png");
    commandOutput(shellLine({"/usr/bin/python3", script.string(), std::to_string(kPictureWidth),
                             std::to_string(kPictureHeight + i), "0", file.string()}));
    pictures.push_back(testing::readTextFile(file));
    ASSERT_GT(pictures.back().size(), std::size_t{4} << 20);
  }
  measure("4 MB picture", "image/png", pictures, kPictureCopies);

  const double p50 = bench::percentile(text, 0.50);
  std::printf("short text p50 %.1f ms (goal < %.0f ms): goal met %s\n", p50, kGoalTextP50Milliseconds,
              p50 < kGoalTextP50Milliseconds ? "yes" : "no");
}

TEST_F(ClipboardCopyToPeer, AShortTextWhileBsWindowIsBusy) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));
  ASSERT_NO_FATAL_FAILURE(b_->startWindowManager());
  ASSERT_NO_FATAL_FAILURE(awaitClipboardLanes(ida, idb));
  // b's program's own window, as b's window manager lists it.
  const XClient onB(b_->display());
  ASSERT_TRUE(onB.ok()) << "b's display cannot be reached";
  testing::ShownWindow window;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        b_->nudgeWindowManager();
        for (const auto& shown : testing::managedWindows(onB, "Quandrel")) {
          if (shown.pid != 0 && testing::processName(shown.pid) == testing::ProgramSide::kProgramName) window = shown;
        }
        return window.id != XCB_WINDOW_NONE;
      },
      testing::kDesktopPatience))
      << "b's own window is not shown";

  const std::vector<std::string> texts{"a short text copied \u2713", "another short text copied"};
  // b's main thread's share of a core while `copies` run.
  const auto timed = [&](const std::string& label, double& share) {
    const auto before = bench::mainThreadCpuSeconds(window.pid);
    const auto started = Clock::now();
    auto milliseconds = measure(label, "UTF8_STRING", texts, kTextCopies);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const auto after = bench::mainThreadCpuSeconds(window.pid);
    share = before && after && seconds > 0 ? (*after - *before) / seconds : 0;
    return milliseconds;
  };
  double idleShare = 0, busyShare = 0;
  const auto idle = timed("short text, b idle", idleShare);
  std::vector<double> busy;
  {
    bench::WindowDragger dragger(b_->display(), window.id);
    ASSERT_TRUE(dragger.ok()) << "b's display cannot be reached";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    busy = timed("short text, b's window resized all the while", busyShare);
  }
  ASSERT_FALSE(idle.empty() || busy.empty()) << "no text reached b\n" << logs();
  const double idleP50 = bench::percentile(idle, 0.50);
  const double busyP50 = bench::percentile(busy, 0.50);
  std::printf(
      "short text with b's main queue busy: p50 %.1f ms (b's main thread %.0f %% of a core) beside %.1f ms idle (%.0f "
      "%%): %+.1f ms (limit %+.0f ms): goal met %s\n",
      busyP50, busyShare * 100, idleP50, idleShare * 100, busyP50 - idleP50, kLimitBusyGrowthMilliseconds,
      busyP50 - idleP50 <= kLimitBusyGrowthMilliseconds ? "yes" : "no");
  std::printf("  p99 %.1f ms busy, %.1f ms idle\n", bench::percentile(busy, 0.99), bench::percentile(idle, 0.99));
}

}  // namespace
}  // namespace quandrel
