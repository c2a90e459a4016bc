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
// 50 ms; the picture's figures are printed without one. Needs root (the
// namespaces) and the desktop tools of scripts/setup; skips elsewhere.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/x_display_test.h"
#include "tests/e2e/paired_programs.h"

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

TEST_F(ClipboardCopyToPeer, ShortTextAndAPicture) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        return a_->count("Clipboard channel ready peer=" + idb.id) > 0 &&
               b_->count("Clipboard channel ready peer=" + ida.id) > 0;
      },
      testing::kProgramPatience))
      << "the clipboard lanes did not connect\n"
      << logs();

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

}  // namespace
}  // namespace quandrel
