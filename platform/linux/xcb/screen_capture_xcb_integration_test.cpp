#include "platform/linux/xcb/screen_capture_xcb.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/shm_image_reader.h"
#include "runtime/main_queue.h"

// Capture of a virtual display: another program draws known colours, and the
// pictures read back through shared memory, DAMAGE and Composite show them.

namespace quandrel::platform {
namespace {

using testing::XClient;

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kGrey = 0x808080;

// The pixel at (x, y) of a BGRA frame as 0xRRGGBB.
std::uint32_t rgbAt(const ScreenFrame& frame, std::int64_t x, std::int64_t y) {
  const auto* p = frame.pixels->data() + y * frame.stride + x * 4;
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

class ScreenCaptureXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    other_.emplace(displayName());
    ASSERT_TRUE(other_->ok());
    auto made = ScreenCaptureXcb::make(displayName(), queue_);
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    service_ = std::move(*made);
  }
  void TearDown() override {
    stream_.reset();
    service_.reset();
    queue_.drain();
    other_.reset();
    XDisplayTest::TearDown();
  }

  // Another program's window at (x, y), shown, its four quadrants red,
  // green, blue and white.
  xcb_window_t drawQuadrants(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height) {
    xcb_connection_t* c = other_->get();
    const xcb_window_t window = xcb_generate_id(c);
    // No window manager runs: the window is placed where it asks to be.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, other_->root(), x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, window);
    other_->sync();
    const std::uint16_t w = width / 2, h = height / 2;
    fill(window, kRed, 0, 0, w, h);
    fill(window, kGreen, std::int16_t(w), 0, w, h);
    fill(window, kBlue, 0, std::int16_t(h), w, h);
    fill(window, kWhite, std::int16_t(w), std::int16_t(h), w, h);
    return window;
  }

  void fill(xcb_window_t window, std::uint32_t colour, std::int16_t x, std::int16_t y, std::uint16_t width,
            std::uint16_t height) {
    xcb_connection_t* c = other_->get();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t rectangle{x, y, width, height};
    xcb_poly_fill_rectangle(c, window, gc, 1, &rectangle);
    xcb_free_gc(c, gc);
    other_->sync();
  }

  // A plain window of `client` at (x, y) in one colour, shown; an
  // override-redirect one (a popup) or one naming `owner` as its owner (a
  // dialog) when asked.
  static xcb_window_t showWindow(XClient& client, std::int16_t x, std::int16_t y, std::uint16_t width,
                                 std::uint16_t height, std::uint32_t colour, bool overrideRedirect,
                                 xcb_window_t owner = XCB_NONE) {
    xcb_connection_t* c = client.get();
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {colour, overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client.root(), x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (owner != XCB_NONE) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                          &owner);
    }
    xcb_map_window(c, window);
    client.sync();
    return window;
  }

  ShareableContent content() {
    std::optional<std::expected<ShareableContent, PlatformError>> answer;
    service_->shareableContent([&](auto result) { answer = std::move(result); });
    while (!answer && queue_.waitAndDrain(5)) {
    }
    EXPECT_TRUE(answer && answer->has_value());
    return answer && answer->has_value() ? **answer : ShareableContent{};
  }

  // Starts a stream of `target`; false when it did not start.
  bool startStream(CaptureTarget target, CaptureStreamConfiguration configuration) {
    auto made = service_->createStream(target, configuration,
                                       {.frame = [this](ScreenFrame frame) { frames_.push_back(std::move(frame)); },
                                        .stopped = [this](PlatformError error) { stops_.push_back(error); }});
    if (!made) return false;
    stream_ = std::move(*made);
    std::optional<std::optional<PlatformError>> started;
    stream_->start([&](std::optional<PlatformError> error) { started = error; });
    while (!started && queue_.waitAndDrain(5)) {
    }
    return started && !started->has_value();
  }

  // Waits for a frame after the `seen` first ones for which `wanted` holds.
  std::optional<ScreenFrame> frameWhere(std::size_t seen, const std::function<bool(const ScreenFrame&)>& wanted) {
    for (int rounds = 0; rounds < 100; ++rounds) {
      for (std::size_t i = seen; i < frames_.size(); ++i) {
        if (wanted(frames_[i])) return frames_[i];
      }
      seen = frames_.size();
      queue_.waitAndDrain(0.1);
    }
    return std::nullopt;
  }

  CaptureStreamConfiguration displayConfiguration(bool cursor = false) {
    return {.width = 1280, .height = 800, .framesPerSecond = 60, .showsCursor = cursor};
  }

  DrainableMainQueue queue_;
  std::optional<XClient> other_;
  std::unique_ptr<ScreenCaptureXcb> service_;
  std::unique_ptr<ScreenCapture::Stream> stream_;
  std::vector<ScreenFrame> frames_;
  std::vector<PlatformError> stops_;
};

TEST_F(ScreenCaptureXcbTest, ListsTheDisplayAndTheWindowsAnotherProgramShows) {
  const xcb_window_t window = drawQuadrants(100, 50, 64, 48);
  const auto listed = content();
  ASSERT_EQ(listed.displays.size(), 1u);
  EXPECT_EQ(listed.mainDisplay, listed.displays[0].id);
  EXPECT_EQ(listed.displays[0].pixelWidth, 1280);
  EXPECT_EQ(listed.displays[0].pixelHeight, 800);
  auto found = std::find_if(listed.windows.begin(), listed.windows.end(), [&](auto& w) { return w.id == window; });
  ASSERT_NE(found, listed.windows.end());
  EXPECT_EQ(found->frame, (DisplayBounds{100, 50, 64, 48}));
  EXPECT_TRUE(service_->preflightPermission());
}

TEST_F(ScreenCaptureXcbTest, DisplayFrameShowsWhatWasDrawnAndChangesDriveNewFrames) {
  const xcb_window_t window = drawQuadrants(100, 50, 64, 48);
  ASSERT_TRUE(startStream({CaptureTarget::Kind::display, content().mainDisplay}, displayConfiguration()));
  auto first = frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 1280);
  EXPECT_EQ(first->height, 800);
  const std::array<std::pair<std::array<int, 2>, std::uint32_t>, 4> expected{
      {{{110, 60}, kRed}, {{150, 60}, kGreen}, {{110, 90}, kBlue}, {{150, 90}, kWhite}}};
  for (const auto& [point, colour] : expected) EXPECT_EQ(rgbAt(*first, point[0], point[1]), colour);
  EXPECT_EQ(first->pixels->at(3), 0xFF) << "screen pixels are opaque";

  const std::size_t seen = frames_.size();
  fill(window, kGrey, 0, 0, 64, 48);
  auto changed = frameWhere(seen, [](const ScreenFrame& f) { return rgbAt(f, 110, 60) == kGrey; });
  ASSERT_TRUE(changed) << "a change on the screen brings a new frame";
  EXPECT_TRUE(changed->displayUptime.has_value());
  EXPECT_GE(changed->captureUptime, *changed->displayUptime);
}

// A still screen still sends its picture about once a second, so that a
// viewer tells it from a stalled one; a window's stream does not.
TEST_F(ScreenCaptureXcbTest, AStillDisplaySendsItsPictureAgainAboutOnceASecond) {
  drawQuadrants(100, 50, 64, 48);
  ASSERT_TRUE(startStream({CaptureTarget::Kind::display, content().mainDisplay}, displayConfiguration()));
  ASSERT_TRUE(frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); }));
  // What the start brought has come; the screen stays as it is from here.
  const auto drainFor = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) queue_.waitAndDrain(0.05);
  };
  drainFor(std::chrono::milliseconds(1200));
  const std::size_t seen = frames_.size();
  drainFor(std::chrono::milliseconds(2300));
  const std::size_t refreshes = frames_.size() - seen;
  EXPECT_GE(refreshes, 2u) << "about one a second";
  EXPECT_LE(refreshes, 4u) << "not more";
  for (std::size_t i = seen; i < frames_.size(); ++i) {
    EXPECT_NE(frames_[i].changedSince, 0u);
    EXPECT_TRUE(frames_[i].changed.empty()) << "the same picture: nothing changed in it";
  }
}

// A consumer that keeps one picture and copies into it only what each frame
// says changed always holds the frame's whole picture: through changes at
// odd places and at the edges, pointer moves, and pictures it holds on to
// while the stream goes on.
TEST_F(ScreenCaptureXcbTest, DisplayFramesTellWhatChangedSinceAnEarlierFrame) {
  const xcb_window_t window = drawQuadrants(0, 0, 1280, 800);
  std::vector<std::uint8_t> kept;
  std::uint64_t keptSequence = 0;
  int partial = 0;
  int mismatches = 0;
  std::vector<ScreenFrame> holding;
  auto made = service_->createStream({CaptureTarget::Kind::display, content().mainDisplay}, displayConfiguration(true),
                                     {.frame = [&](ScreenFrame frame) {
                                       const auto stride = static_cast<std::size_t>(frame.stride);
                                       if (frame.changedSince != 0 && frame.changedSince == keptSequence) {
                                         ++partial;
                                         for (const auto& rect : frame.changed) {
                                           for (std::int64_t y = rect.y; y < rect.y + rect.height; ++y) {
                                             std::copy_n(frame.pixels->data() + y * stride + rect.x * 4, rect.width * 4,
                                                         kept.data() + y * stride + rect.x * 4);
                                           }
                                         }
                                       } else {
                                         kept = *frame.pixels;
                                       }
                                       keptSequence = frame.sequence;
                                       if (kept != *frame.pixels) ++mismatches;
                                       if (frame.sequence % 3 == 0) holding.push_back(std::move(frame));
                                       if (holding.size() > 4) holding.erase(holding.begin());
                                     }});
  ASSERT_TRUE(made);
  stream_ = std::move(*made);
  stream_->start(nullptr);
  ASSERT_TRUE(
      quandrel::testing::waitUntil([&] { return queue_.drain(), keptSequence != 0; }, std::chrono::milliseconds(5000)));
  const std::array<std::array<int, 4>, 5> fills{
      {{3, 5, 7, 9}, {0, 0, 1, 1}, {1275, 795, 5, 5}, {600, 1, 41, 33}, {1, 700, 2, 99}}};
  for (std::size_t i = 0; i < fills.size(); ++i) {
    const auto& [x, y, w, h] = fills[i];
    fill(window, kGrey + std::uint32_t(i), std::int16_t(x), std::int16_t(y), std::uint16_t(w), std::uint16_t(h));
    xcb_warp_pointer(other_->get(), XCB_NONE, other_->root(), 0, 0, 0, 0, std::int16_t(100 + 211 * i),
                     std::int16_t(50 + 97 * i));
    other_->sync();
    ::usleep(30000);
    queue_.drain();
  }
  const std::uint32_t last = kGrey + std::uint32_t(fills.size() - 1);
  ASSERT_TRUE(quandrel::testing::waitUntil(
      [&] {
        queue_.drain();
        const auto* p = kept.data() + 750 * 1280 * 4 + 1 * 4;
        return ((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]) == last;
      },
      std::chrono::milliseconds(5000)));
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(partial, 0) << "frames after the first tell their changes";

  // What the consumer kept is what the screen shows, once the pointer is out
  // of the way at the bottom right.
  xcb_warp_pointer(other_->get(), XCB_NONE, other_->root(), 0, 0, 0, 0, 1279, 799);
  other_->sync();
  auto link = XcbLink::connect(displayName(), std::make_shared<XcbWaker>());
  ASSERT_TRUE(link);
  ShmImageReader reader(*link);
  auto whole = reader.read((*link)->root(), 0, 0, 1280, 800);
  ASSERT_TRUE(whole);
  const std::size_t compared = 1280 * 4 * 760;
  EXPECT_TRUE(quandrel::testing::waitUntil(
      [&] {
        queue_.drain();
        return std::equal(kept.begin(), kept.begin() + compared, whole->bytes.begin());
      },
      std::chrono::milliseconds(5000)));
  EXPECT_EQ(mismatches, 0);
}

// What a read sends along reaches the server right behind the read: a fill
// sent with it is not in that read's pixels but is in the next one, and a
// request sent with it is answered after it.
TEST_F(ScreenCaptureXcbTest, RequestsSentAlongWithAReadComeRightBehindIt) {
  const xcb_window_t window = drawQuadrants(0, 0, 1280, 800);
  auto link = XcbLink::connect(displayName(), std::make_shared<XcbWaker>());
  ASSERT_TRUE(link);
  xcb_connection_t* c = (*link)->get();
  ShmImageReader reader(*link);
  std::vector<std::uint8_t> pixels(std::size_t{16} * 16 * 4);
  const auto rgbOf = [&] { return (std::uint32_t{pixels[2]} << 16) | (std::uint32_t{pixels[1]} << 8) | pixels[0]; };
  int sent = 0;
  std::optional<xcb_get_input_focus_cookie_t> asked;
  const auto fillGrey = [&] {
    ++sent;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &kGrey);
    const xcb_rectangle_t rectangle{0, 0, 16, 16};
    xcb_poly_fill_rectangle(c, window, gc, 1, &rectangle);
    xcb_free_gc(c, gc);
    asked = xcb_get_input_focus(c);
  };
  ASSERT_TRUE(reader.readInto((*link)->root(), 0, 0, 16, 16, pixels.data(), 16 * 4, fillGrey));
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(rgbOf(), kRed);
  ASSERT_TRUE(asked);
  EXPECT_TRUE((*link)->reply(*asked, xcb_get_input_focus_reply));
  ASSERT_TRUE(reader.readInto((*link)->root(), 0, 0, 16, 16, pixels.data(), 16 * 4));
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(rgbOf(), kGrey);
}

TEST_F(ScreenCaptureXcbTest, DisplayFrameIsScaledToTheConfiguredSize) {
  drawQuadrants(0, 0, 640, 400);
  ASSERT_TRUE(startStream({CaptureTarget::Kind::display, content().mainDisplay},
                          {.width = 640, .height = 400, .framesPerSecond = 30, .showsCursor = false}));
  auto frame = frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); });
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 640);
  EXPECT_EQ(rgbAt(*frame, 10, 10), kRed);
  EXPECT_EQ(rgbAt(*frame, 100, 150), kBlue) << "(200, 300) on the screen";
}

TEST_F(ScreenCaptureXcbTest, WindowIsCapturedThroughCompositeEvenWhenCovered) {
  const xcb_window_t window = drawQuadrants(100, 50, 64, 48);
  ASSERT_TRUE(startStream({CaptureTarget::Kind::window, window},
                          {.width = 64, .height = 48, .framesPerSecond = 60, .showsCursor = false}));
  auto frame = frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); });
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 64);
  EXPECT_EQ(rgbAt(*frame, 5, 5), kRed);
  EXPECT_EQ(rgbAt(*frame, 60, 44), kWhite);
  EXPECT_EQ(frame->contentRect, (DisplayBounds{0, 0, 64, 48}));

  // Another window over the top-left quadrant hides it on the screen, not in
  // the window's own picture; a change of the window still brings a frame.
  const xcb_window_t cover = drawQuadrants(90, 40, 30, 30);
  (void)cover;
  const std::size_t seen = frames_.size();
  fill(window, kGrey, 32, 0, 32, 24);
  auto changed = frameWhere(seen, [](const ScreenFrame& f) { return rgbAt(f, 40, 5) == kGrey; });
  ASSERT_TRUE(changed);
  EXPECT_EQ(rgbAt(*changed, 5, 5), kRed);
}

TEST_F(ScreenCaptureXcbTest, WindowLargerThanTheOutputIsFittedAndItsContentReported) {
  const xcb_window_t window = drawQuadrants(0, 0, 200, 100);
  ASSERT_TRUE(startStream({CaptureTarget::Kind::window, window},
                          {.width = 100, .height = 100, .showsCursor = false, .scalesToFit = true}));
  auto frame = frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); });
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->contentRect, (DisplayBounds{0, 0, 100, 50}));
  EXPECT_EQ(rgbAt(*frame, 10, 10), kRed);
  EXPECT_EQ(rgbAt(*frame, 90, 40), kWhite);
  EXPECT_EQ(rgbAt(*frame, 50, 80), 0u) << "outside the content is black";
}

TEST_F(ScreenCaptureXcbTest, OnlyListedWindowsAndDisplaysCanBeCaptured) {
  const xcb_window_t window = drawQuadrants(100, 50, 64, 48);
  xcb_connection_t* c = other_->get();
  const xcb_window_t child = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, child, window, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c, child);
  other_->sync();
  const CaptureStreamConfiguration configuration{.width = 10, .height = 10};
  for (const CaptureTarget target : {CaptureTarget{CaptureTarget::Kind::window, child},
                                     CaptureTarget{CaptureTarget::Kind::window, other_->root()},
                                     CaptureTarget{CaptureTarget::Kind::window, 0x7FFFFF},
                                     CaptureTarget{CaptureTarget::Kind::display, 0xDEAD}}) {
    EXPECT_FALSE(service_->createStream(target, configuration, {}).has_value()) << target.id;
  }
}

TEST_F(ScreenCaptureXcbTest, ChildWindowsAreTheWindowsDialogsAndItsProgramsPopupsAndAreCapturedAsSuch) {
  const xcb_window_t window = drawQuadrants(100, 100, 200, 100);
  const xcb_window_t dialog = showWindow(*other_, 150, 120, 40, 30, kGrey, false, window);
  const xcb_window_t menu = showWindow(*other_, 260, 180, 20, 10, kGreen, true);
  // Not children: another program's popup, and a plain window of the same one.
  XClient stranger(displayName());
  ASSERT_TRUE(stranger.ok());
  const xcb_window_t foreign = showWindow(stranger, 120, 110, 10, 10, kBlue, true);
  showWindow(*other_, 400, 400, 10, 10, kBlue, false);
  // A dialog that a window manager has put in a frame of its own.
  XClient manager(displayName());
  ASSERT_TRUE(manager.ok());
  const xcb_window_t managerFrame = showWindow(manager, 300, 300, 50, 40, kBlue, false);
  const xcb_window_t framed = showWindow(*other_, 0, 0, 30, 20, kGrey, false, window);
  xcb_reparent_window(manager.get(), framed, managerFrame, 5, 5);
  manager.sync();

  ASSERT_TRUE(service_->listsChildWindows());
  auto listed = service_->childWindows(window);
  ASSERT_TRUE(listed.has_value()) << listed.error().reason;
  EXPECT_EQ(listed->parentWidth, 200);
  EXPECT_EQ(listed->parentHeight, 100);
  EXPECT_EQ(listed->children, (std::vector<CaptureChildWindow>{
                                  {dialog, {50, 20, 40, 30}}, {menu, {160, 80, 20, 10}}, {framed, {205, 205, 30, 20}}}))
      << "bottom to top, placed from the window's corner";
  EXPECT_FALSE(service_->childWindows(0x7FFFFF).has_value());

  const CaptureStreamConfiguration configuration{.width = 40, .height = 30, .showsCursor = false};
  for (const CaptureTarget refused : {CaptureTarget{CaptureTarget::Kind::childWindow, foreign, window},
                                      CaptureTarget{CaptureTarget::Kind::childWindow, dialog, 0x7FFFFF},
                                      CaptureTarget{CaptureTarget::Kind::childWindow, dialog, foreign}}) {
    EXPECT_FALSE(service_->createStream(refused, configuration, {}).has_value()) << refused.id;
  }
  ASSERT_TRUE(startStream({CaptureTarget::Kind::childWindow, dialog, window}, configuration));
  auto frame = frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); });
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 40);
  EXPECT_EQ(rgbAt(*frame, 20, 15), kGrey);
}

TEST_F(ScreenCaptureXcbTest, TopLevelChangesAreReportedAndAChildStreamWaitsWhileItsChildIsHidden) {
  const xcb_window_t window = drawQuadrants(100, 100, 200, 100);
  int reports = 0;
  auto watch = service_->watchChildWindows(window, [&] { ++reports; });
  ASSERT_TRUE(watch.has_value()) << watch.error().reason;
  const auto waitForReport = [&] {
    for (int rounds = 0; rounds < 50 && reports == 0; ++rounds) queue_.waitAndDrain(0.1);
    const bool reported = reports > 0;
    reports = 0;
    return reported;
  };
  waitForReport();
  const xcb_window_t menu = showWindow(*other_, 120, 110, 20, 10, kGreen, true);
  EXPECT_TRUE(waitForReport()) << "shown";
  ASSERT_TRUE(
      startStream({CaptureTarget::Kind::childWindow, menu, window}, {.width = 20, .height = 10, .showsCursor = false}));
  ASSERT_TRUE(frameWhere(0, [](const ScreenFrame& f) { return rgbAt(f, 5, 5) == kGreen; }));

  xcb_unmap_window(other_->get(), menu);
  other_->sync();
  EXPECT_TRUE(waitForReport()) << "hidden";
  queue_.waitAndDrain(0.3);
  EXPECT_TRUE(stops_.empty()) << "a hidden child's stream waits";
  const std::size_t seen = frames_.size();
  const std::uint32_t values[] = {120, 130};
  xcb_configure_window(other_->get(), menu, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_map_window(other_->get(), menu);
  other_->sync();
  EXPECT_TRUE(waitForReport()) << "moved and shown again";
  fill(menu, kBlue, 0, 0, 20, 10);
  EXPECT_TRUE(frameWhere(seen, [](const ScreenFrame& f) { return rgbAt(f, 5, 5) == kBlue; }))
      << "the same stream delivers again";

  queue_.drain();
  reports = 0;
  watch->reset();
  xcb_unmap_window(other_->get(), menu);
  other_->sync();
  queue_.waitAndDrain(0.3);
  EXPECT_EQ(reports, 0) << "nothing after the watch ended";
  xcb_destroy_window(other_->get(), menu);
  other_->sync();
  for (int rounds = 0; rounds < 50 && stops_.empty(); ++rounds) queue_.waitAndDrain(0.1);
  EXPECT_EQ(stops_.size(), 1u) << "a closed child ends its stream";
}

TEST_F(ScreenCaptureXcbTest, ClosingTheWindowStopsTheStreamOnce) {
  const xcb_window_t window = drawQuadrants(100, 50, 64, 48);
  ASSERT_TRUE(startStream({CaptureTarget::Kind::window, window}, {.width = 64, .height = 48}));
  ASSERT_TRUE(frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); }));
  xcb_destroy_window(other_->get(), window);
  other_->sync();
  for (int rounds = 0; rounds < 50 && stops_.empty(); ++rounds) queue_.waitAndDrain(0.1);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0].code, PlatformError::Code::failed);
  queue_.waitAndDrain(0.2);
  EXPECT_EQ(stops_.size(), 1u);
}

TEST_F(ScreenCaptureXcbTest, DestroyedStreamIsSilentEvenForWorkAlreadyQueued) {
  const xcb_window_t window = drawQuadrants(100, 50, 64, 48);
  ASSERT_TRUE(startStream({CaptureTarget::Kind::display, content().mainDisplay}, displayConfiguration()));
  ASSERT_TRUE(frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); }));
  fill(window, kGrey, 0, 0, 64, 48);
  ::usleep(100000);  // let the change reach the grab thread and post a frame
  stream_.reset();
  const std::size_t before = frames_.size();
  queue_.drain();
  queue_.waitAndDrain(0.2);
  EXPECT_EQ(frames_.size(), before);
}

TEST_F(ScreenCaptureXcbTest, SlowConsumerGetsTheNewestPictureWithoutABacklog) {
  const xcb_window_t window = drawQuadrants(100, 50, 64, 48);
  ASSERT_TRUE(startStream({CaptureTarget::Kind::display, content().mainDisplay}, displayConfiguration()));
  ASSERT_TRUE(frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); }));
  // Nobody drains the queue while the screen changes many times.
  for (std::uint32_t colour = 1; colour <= 20; ++colour) {
    fill(window, colour * 0x010101, 0, 0, 64, 48);
    ::usleep(20000);
  }
  ::usleep(200000);
  EXPECT_LE(queue_.pendingCount(), 1u);
  const std::size_t seen = frames_.size();
  queue_.drain();
  ASSERT_EQ(frames_.size(), seen + 1);
  // A slow machine (a sanitized build) may still be grabbing the last
  // changes: each later turn brings at most one picture, the newest ends it.
  EXPECT_TRUE(quandrel::testing::waitUntil(
      [&] {
        if (rgbAt(frames_.back(), 110, 60) == 20u * 0x010101) return true;
        EXPECT_LE(queue_.pendingCount(), 1u);
        queue_.drain();
        return false;
      },
      std::chrono::milliseconds(10000)))
      << "the newest picture never came";
}

TEST_F(ScreenCaptureXcbTest, ReadsThePointerAndDrawsItIntoDisplayFrames) {
  drawQuadrants(0, 0, 400, 400);
  xcb_warp_pointer(other_->get(), XCB_NONE, other_->root(), 0, 0, 0, 0, 50, 50);
  other_->sync();
  auto cursor = service_->cursorImage();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->x, 50);
  EXPECT_EQ(cursor->y, 50);
  ASSERT_GT(cursor->width, 0);
  EXPECT_EQ(cursor->pixels.size(), std::size_t(cursor->width * cursor->height * 4));

  ASSERT_TRUE(startStream({CaptureTarget::Kind::display, content().mainDisplay}, displayConfiguration(true)));
  auto frame = frameWhere(0, [](const ScreenFrame& f) { return f.isValid(); });
  ASSERT_TRUE(frame);
  int changedPixels = 0;
  for (std::int64_t y = 50 - cursor->hotY; y < 50 - cursor->hotY + cursor->height; ++y) {
    for (std::int64_t x = 50 - cursor->hotX; x < 50 - cursor->hotX + cursor->width; ++x) {
      if (x >= 0 && y >= 0 && rgbAt(*frame, x, y) != kRed) ++changedPixels;
    }
  }
  EXPECT_GT(changedPixels, 0) << "the pointer is drawn over the red quadrant";

  // Moving the pointer changes no pixels of any window, yet brings a frame.
  const std::size_t seen = frames_.size();
  xcb_warp_pointer(other_->get(), XCB_NONE, other_->root(), 0, 0, 0, 0, 300, 300);
  other_->sync();
  auto moved = frameWhere(seen, [&](const ScreenFrame& f) { return rgbAt(f, 50, 50) == kRed; });
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace quandrel::platform
