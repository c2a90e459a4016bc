// The video view on a virtual display of the test's own: pictures travel
// through the renderer into the OpenGL and the software widget, and what
// reaches the screen is read back from the X server, as a person would see it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include "engine/video/video_pixel_conversion.h"
#include "runtime/main_queue.h"
#include "viewer/ui/remote_video_view.h"
#include "viewer/ui/testing/qt_display_environment.h"
#include "viewer/ui/testing/quadrant_picture.h"

namespace quandrel {
namespace {

using DisplayEnvironment = testing::QtDisplayEnvironment;

[[maybe_unused]] const bool kVideoViewDisplay = testing::useQtDisplayEnvironment("viewer_ui_integration_tests");

// Hands back the picture prepared for each sequence; a frame without one fails
// as a codec failure.
class PreparedDecoder final : public RemoteFrameDecoder {
public:
  explicit PreparedDecoder(std::shared_ptr<std::map<std::uint64_t, platform::VideoPicture>> pictures)
      : pictures_(std::move(pictures)) {}
  std::expected<platform::VideoPicture, FrameDecodeFailure> decode(const RemoteViewFrame& frame,
                                                                   std::span<const std::uint8_t>) override {
    auto found = pictures_->find(frame.sequence);
    if (found == pictures_->end()) return std::unexpected(FrameDecodeFailure{true});
    return found->second;
  }
  void reset() override {}

private:
  std::shared_ptr<std::map<std::uint64_t, platform::VideoPicture>> pictures_;
};

using testing::quadrants;
using testing::Rgb;

struct Case {
  const char* name;
  RemoteVideoView::Backend backend;
  bool nv12;
  platform::VideoColorMatrix matrix = platform::VideoColorMatrix::bt709;
  bool fullRange = false;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RemoteVideoViewTest : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    if (!DisplayEnvironment::ready()) GTEST_SKIP() << DisplayEnvironment::problem();
    if (GetParam().backend == RemoteVideoView::Backend::openGL && !RemoteVideoView::openGLAvailable()) {
      GTEST_SKIP() << "no OpenGL on this display (scripts/setup installs Mesa)";
    }
    pictures = std::make_shared<std::map<std::uint64_t, platform::VideoPicture>>();
    view = RemoteVideoView::create(std::make_unique<PreparedDecoder>(pictures), mainQueue, telemetry, nullptr,
                                   GetParam().backend);
    view->renderer().setOnPresented(
        [this](const RemoteViewFrame& frame, const auto&) { presented.push_back(frame.sequence); });
    view->renderer().setOnFailure([this](const RemoteViewFrame& frame, bool) { failed.push_back(frame.sequence); });
    view->widget()->setWindowFlag(Qt::FramelessWindowHint);
  }
  void TearDown() override { view.reset(); }

  platform::VideoPicture picture(platform::VideoPicture bgra = quadrants()) {
    if (!GetParam().nv12) return bgra;
    return *VideoPixelConversion::toNv12(bgra, GetParam().matrix, GetParam().fullRange);
  }
  void show(int width, int height) {
    view->widget()->setGeometry(100, 100, width, height);
    view->widget()->show();
    waitFor([&] { return view->widget()->isVisible(); });
  }
  RemoteViewFrame submit(std::uint64_t sequence, std::optional<RemoteFrameContentRect> rect = std::nullopt,
                         platform::VideoPicture bgra = quadrants()) {
    (*pictures)[sequence] = picture(std::move(bgra));
    RemoteViewFrame frame = RemoteViewFrame::make(Uuid::random(), session, sequence, 64, 48, 4, RemoteViewCodec::h264,
                                                  true, rect);
    view->renderer().submit(frame, {0, 0, 0, 1});
    return frame;
  }
  template <typename Done>
  bool waitFor(Done done) {
    return testing::runEventsUntil(mainQueue, std::move(done));
  }
  // What the X server shows in the widget's window.
  QImage screen() {
    QCoreApplication::processEvents();
    QImage image = QGuiApplication::primaryScreen()->grabWindow(view->widget()->winId()).toImage();
    // For a person to look at: QUANDREL_TEST_SCREENSHOTS names a folder.
    if (const char* folder = std::getenv("QUANDREL_TEST_SCREENSHOTS")) {
      QString name = QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
      image.save(QString::fromUtf8(folder) + "/" + name.replace('/', '_') + ".png");
    }
    return image.convertToFormat(QImage::Format_RGB32);
  }
  static void expectColour(const QImage& image, int x, int y, Rgb expected, int tolerance = 8) {
    const QColor actual = image.pixelColor(x, y);
    EXPECT_NEAR(actual.red(), expected.r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(actual.green(), expected.g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(actual.blue(), expected.b, tolerance) << "at " << x << "," << y;
  }

  Uuid session = Uuid::random();
  VideoTelemetry telemetry;
  DrainableMainQueue mainQueue;
  std::shared_ptr<std::map<std::uint64_t, platform::VideoPicture>> pictures;
  std::unique_ptr<RemoteVideoView> view;
  std::vector<std::uint64_t> presented;
  std::vector<std::uint64_t> failed;
};

TEST_P(RemoteVideoViewTest, DrawsTheFrameScaledToTheView) {
  show(320, 240);
  submit(1);
  ASSERT_TRUE(waitFor([&] { return !presented.empty() || !failed.empty(); }));
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(failed.empty());
  const QImage image = screen();
  ASSERT_EQ(image.size(), QSize(320, 240));
  // Quadrant centres, well inside each quadrant (scale 5).
  expectColour(image, 80, 60, {220, 30, 30});
  expectColour(image, 240, 60, {30, 200, 40});
  expectColour(image, 80, 180, {40, 50, 210});
  expectColour(image, 240, 180, {235, 235, 235});
  ASSERT_NE(view->renderer().snapshot(), nullptr);
  EXPECT_EQ(view->renderer().snapshot()->width, 64);
}

TEST_P(RemoteVideoViewTest, KeepsTheAspectWithBlackBarsAndDrawsOnlyTheContentRectangle) {
  show(320, 320);
  submit(1, RemoteFrameContentRect{0.5, 0, 0.5, 0.5});  // the green quadrant alone, 32 x 24
  ASSERT_TRUE(waitFor([&] { return !presented.empty() || !failed.empty(); }));
  ASSERT_EQ(presented, (std::vector<std::uint64_t>{1}));
  const QImage image = screen();
  // 32 x 24 fitted into 320 x 320: scale 10, viewport (0, 40, 320, 240).
  expectColour(image, 160, 10, {0, 0, 0}, 2);
  expectColour(image, 160, 310, {0, 0, 0}, 2);
  expectColour(image, 20, 60, {30, 200, 40});
  expectColour(image, 300, 260, {30, 200, 40});
}

TEST_P(RemoteVideoViewTest, StillPreviewIsShownWithoutReports) {
  show(128, 96);
  view->renderer().showPreview(quadrants());
  ASSERT_TRUE(waitFor([&] {
    const QImage image = screen();
    return image.pixelColor(100, 20).green() > 150;
  }));
  expectColour(screen(), 30, 20, {220, 30, 30});
  EXPECT_TRUE(presented.empty());
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(view->renderer().snapshot(), nullptr);
}

TEST_P(RemoteVideoViewTest, NewerFramesReplaceOlderOnesAndEveryFrameIsReported) {
  show(160, 120);
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) submit(sequence);
  ASSERT_TRUE(waitFor([&] { return presented.size() + failed.size() == 3; }));
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{1, 2, 3}));
  // A frame the decoder fails is reported and the view keeps the last picture.
  RemoteViewFrame broken = RemoteViewFrame::make(Uuid::random(), session, 4, 64, 48, 4, RemoteViewCodec::h264, true);
  view->renderer().submit(broken, {0});
  ASSERT_TRUE(waitFor([&] { return !failed.empty(); }));
  EXPECT_EQ(failed, (std::vector<std::uint64_t>{4}));
  expectColour(screen(), 20, 20, {220, 30, 30});
}

// Each picture changes one part of the last: the screen shows every part of
// the newest picture, those that changed and those that did not.
TEST_P(RemoteVideoViewTest, PicturesThatChangeInPartAreShownWhole) {
  show(320, 240);
  const auto paint = [](platform::VideoPicture& bgra, int x0, int y0, Rgb c) {
    for (int y = y0; y < y0 + 8; ++y) {
      for (int x = x0; x < x0 + 8; ++x) {
        std::uint8_t* pixel = bgra.luma.data() + y * bgra.lumaStride + 4 * x;
        pixel[0] = c.b, pixel[1] = c.g, pixel[2] = c.r;
      }
    }
  };
  platform::VideoPicture bgra = quadrants();
  submit(1, std::nullopt, bgra);
  ASSERT_TRUE(waitFor([&] { return presented.size() == 1; }));
  paint(bgra, 8, 8, {30, 200, 40});  // in the red quadrant
  submit(2, std::nullopt, bgra);
  ASSERT_TRUE(waitFor([&] { return presented.size() == 2; }));
  paint(bgra, 8, 8, {220, 30, 30});  // back to red
  paint(bgra, 48, 32, {0, 0, 0});    // in the white quadrant
  submit(3, std::nullopt, bgra);
  ASSERT_TRUE(waitFor([&] { return presented.size() == 3; }));
  EXPECT_TRUE(failed.empty());
  const QImage image = screen();
  expectColour(image, 60, 60, {220, 30, 30});  // changed twice: red again
  expectColour(image, 260, 180, {0, 0, 0});
  expectColour(image, 280, 220, {235, 235, 235});
  expectColour(image, 240, 60, {30, 200, 40});
  expectColour(image, 80, 180, {40, 50, 210});
}

TEST_P(RemoteVideoViewTest, ViewClosedWithFramesOnTheirWayEndsQuietly) {
  show(160, 120);
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) submit(sequence);
  view.reset();  // widget, renderer and decode queue go while frames are decoding or queued for the GUI thread
  for (int turn = 0; turn < 20; ++turn) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    mainQueue.drain();
  }
  EXPECT_LE(presented.size() + failed.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteVideoViewTest,
                         ::testing::Values(Case{"OpenGLNv12", RemoteVideoView::Backend::openGL, true},
                                           Case{"OpenGLBgra", RemoteVideoView::Backend::openGL, false},
                                           Case{"OpenGLNv12Bt601Full", RemoteVideoView::Backend::openGL, true,
                                                platform::VideoColorMatrix::bt601, true},
                                           Case{"OpenGLNv12Bt2020", RemoteVideoView::Backend::openGL, true,
                                                platform::VideoColorMatrix::bt2020, false},
                                           Case{"SoftwareNv12", RemoteVideoView::Backend::software, true},
                                           Case{"SoftwareBgra", RemoteVideoView::Backend::software, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The virtual display's OpenGL is Mesa's software rasteriser: a context can
// be made, but the view the program chooses there is the QPainter one, and
// the environment's choice overrides it either way.
TEST(RemoteVideoViewChoice, ASoftwareRasterisedOpenGLIsPassedOverForTheQPainterView) {
  if (!DisplayEnvironment::ready()) GTEST_SKIP() << DisplayEnvironment::problem();
  if (!RemoteVideoView::openGLAvailable()) GTEST_SKIP() << "no OpenGL on this display (scripts/setup installs Mesa)";
  EXPECT_FALSE(RemoteVideoView::openGLAccelerated());
  VideoTelemetry telemetry;
  DrainableMainQueue mainQueue;
  struct Choice {
    const char* asked;
    RemoteVideoView::Backend chosen;
  };
  for (const Choice& choice :
       {Choice{nullptr, RemoteVideoView::Backend::software}, Choice{"opengl", RemoteVideoView::Backend::openGL},
        Choice{"software", RemoteVideoView::Backend::software}}) {
    if (choice.asked != nullptr) {
      ::setenv(RemoteVideoView::kBackendVariable, choice.asked, 1);
    } else {
      ::unsetenv(RemoteVideoView::kBackendVariable);
    }
    auto view = RemoteVideoView::create(
        std::make_unique<PreparedDecoder>(std::make_shared<std::map<std::uint64_t, platform::VideoPicture>>()),
        mainQueue, telemetry, nullptr);
    EXPECT_EQ(view->backend(), choice.chosen) << (choice.asked ? choice.asked : "(nothing asked)");
  }
  ::unsetenv(RemoteVideoView::kBackendVariable);
}

}  // namespace
}  // namespace quandrel
