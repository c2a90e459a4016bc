// The remote screen window on a virtual display of the test's own: real JPEG
// frames travel through the content view's renderer into the panel, and what
// the panel shows is read back from the X server as a person would see it.
// Timers run on a manual clock; the renderer's reports on a drainable queue.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "engine/video/codec_frame_decoder.h"
#include "platform/linux/ffmpeg/jpeg_codec_turbojpeg.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "viewer/ui/remote_viewer_window.h"
#include "viewer/ui/testing/qt_display_environment.h"
#include "viewer/ui/testing/quadrant_picture.h"

namespace quandrel {
namespace {

using DisplayEnvironment = testing::QtDisplayEnvironment;

[[maybe_unused]] const bool kViewerWindowDisplay = testing::useQtDisplayEnvironment("viewer_ui_integration_tests");

using testing::kQuadrants;
using testing::quadrants;
using testing::Rgb;

// Counts what the controller reports and what it asks of the system cursor.
struct Reports {
  std::vector<RemoteScreenExitReason> closes;
  std::vector<RemoteViewFrame> presented;
  std::vector<std::pair<RemoteViewFrame, bool>> failures;
  std::vector<bool> systemCursor;
  int hides = 0;
  int shows = 0;
};

class ViewerFixture : public ::testing::Test {
protected:
  virtual RemoteVideoView::Backend backend() const { return RemoteVideoView::Backend::software; }

  void SetUp() override {
    if (!DisplayEnvironment::ready()) GTEST_SKIP() << DisplayEnvironment::problem();
    if (backend() == RemoteVideoView::Backend::openGL && !RemoteVideoView::openGLAvailable()) {
      GTEST_SKIP() << "no OpenGL on this display (scripts/setup installs Mesa)";
    }
    auto jpeg = std::make_shared<platform::JpegCodecTurbojpeg>();
    encoded = *jpeg->encode(quadrants(), 95);
    RemoteViewerWindowController::Dependencies dependencies{
        .mainQueue = mainQueue,
        .clock = clock,
        .telemetry = telemetry,
        .makeDecoder = [jpeg]() -> std::unique_ptr<RemoteFrameDecoder> {
          return std::make_unique<CodecFrameDecoder>(
              [](platform::VideoCodecKind) -> platform::Created<platform::VideoDecoder> {
                return std::unexpected(platform::PlatformError{platform::PlatformError::Code::unavailable, "none"});
              },
              jpeg);
        },
        .hideCursor = [this] { return ++reports.hides, true; },
        .showCursor = [this] { ++reports.shows; },
        .backend = backend(),
    };
    controller = RemoteViewerWindowController::make(std::move(dependencies));
    controller->onCloseRequested = [this](RemoteScreenExitReason reason) { reports.closes.push_back(reason); };
    controller->onPresented = [this](const RemoteViewFrame& frame) { reports.presented.push_back(frame); };
    controller->onDecodeFailure = [this](const RemoteViewFrame& frame, bool codec) {
      reports.failures.emplace_back(frame, codec);
    };
    controller->onSystemCursorPresentationChanged = [this](bool shown) { reports.systemCursor.push_back(shown); };
  }
  void TearDown() override {
    controller.reset();
    turns(5);
  }

  RemoteViewFrame frame(const Uuid& session, std::uint64_t sequence, bool broken = false) {
    const Bytes& bytes = broken ? garbage : encoded;
    return RemoteViewFrame::make(Uuid::random(), session, sequence, 64, 48, static_cast<std::int64_t>(bytes.size()),
                                 RemoteViewCodec::jpeg, true);
  }
  bool show(const Uuid& session, std::uint64_t sequence, bool broken = false) {
    return controller->show(frame(session, sequence, broken), broken ? garbage : encoded);
  }
  template <typename Done>
  bool waitFor(Done done) {
    return testing::runEventsUntil(mainQueue, std::move(done));
  }
  void turns(int count) {
    for (int turn = 0; turn < count; ++turn) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      mainQueue.drain();
    }
  }
  // Moves the manual clock and runs the timer steps it hands to the main queue.
  void advance(double seconds) {
    clock.advance(seconds);
    mainQueue.drain();
  }
  bool presentedFor(const Uuid& session) { return controller->presentedSession() == session; }
  // What the X server shows on the whole screen.
  QImage screen(const char* label) {
    turns(3);
    QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (const char* folder = std::getenv("QUANDREL_TEST_SCREENSHOTS")) {
      const char* kind = backend() == RemoteVideoView::Backend::openGL ? "opengl_" : "software_";
      image.save(QString::fromUtf8(folder) + "/remote_viewer_" + kind + label + ".png");
    }
    return image.convertToFormat(QImage::Format_RGB32);
  }
  static bool near(const QImage& image, QPoint at, Rgb expected, int tolerance = 12) {
    const QColor actual = image.pixelColor(at);
    return std::abs(actual.red() - expected.r) <= tolerance && std::abs(actual.green() - expected.g) <= tolerance &&
           std::abs(actual.blue() - expected.b) <= tolerance;
  }
  // The quadrant centres of the picture fitted into the whole screen.
  static std::vector<QPoint> quadrantCentres(QRect screen) {
    const double scale = std::min(screen.width() / 64.0, screen.height() / 48.0);
    const double left = screen.x() + (screen.width() - 64 * scale) / 2;
    const double top = screen.y() + (screen.height() - 48 * scale) / 2;
    std::vector<QPoint> centres;
    for (int i = 0; i < 4; ++i) {
      centres.emplace_back(static_cast<int>(left + ((i % 2) * 32 + 16) * scale),
                           static_cast<int>(top + ((i / 2) * 24 + 12) * scale));
    }
    return centres;
  }
  bool showsQuadrants(const QImage& image) {
    const std::vector<QPoint> centres = quadrantCentres(QGuiApplication::primaryScreen()->geometry());
    for (int i = 0; i < 4; ++i) {
      if (!near(image, centres[i], kQuadrants[i])) return false;
    }
    return true;
  }
  void sendEscape(QWidget* to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, modifiers);
    QCoreApplication::sendEvent(to, &press);
  }

  VideoTelemetry telemetry;
  DrainableMainQueue mainQueue;
  ManualScheduler clock;
  Bytes encoded;
  Bytes garbage = Bytes(64, 0x5a);
  Reports reports;
  std::shared_ptr<RemoteViewerWindowController> controller;
};

// The window's behaviour with each kind of video view.
class RemoteViewerWindowTest : public ViewerFixture, public ::testing::WithParamInterface<RemoteVideoView::Backend> {
protected:
  RemoteVideoView::Backend backend() const override { return GetParam(); }
};

TEST_P(RemoteViewerWindowTest, PanelComesForwardOnlyOnceTheFirstFrameIsDrawn) {
  const Uuid session = Uuid::random();
  ASSERT_TRUE(show(session, 1));
  // Accepted, but nothing was drawn yet: the panel is mapped for drawing
  // only, unseen and letting the pointer through.
  EXPECT_FALSE(controller->window().isPresented());
  EXPECT_EQ(controller->presentedSession(), std::nullopt);
  EXPECT_DOUBLE_EQ(controller->window().windowOpacity(), 0.0);
  EXPECT_TRUE(controller->window().windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  ASSERT_TRUE(waitFor([&] { return presentedFor(session); }));
  EXPECT_TRUE(controller->window().isPresented());
  EXPECT_FALSE(controller->window().windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_EQ(controller->window().geometry(), QGuiApplication::primaryScreen()->geometry());
  EXPECT_DOUBLE_EQ(controller->window().windowOpacity(), 1.0);
  ASSERT_EQ(reports.presented.size(), 1u);
  EXPECT_EQ(reports.presented[0].sequence, 1u);
  EXPECT_TRUE(showsQuadrants(screen("presented")));
  // Without the client cursor the system cursor is hidden, and nothing reports it shown.
  EXPECT_EQ(reports.hides, 1);
  EXPECT_TRUE(reports.systemCursor.empty());
  // Visible on the current desktop: the check 150 ms later asks nothing; nor does the time-out.
  ASSERT_TRUE(waitFor([&] { return controller->window().isAvailableForRemoteControl(); }));
  advance(RemoteViewerWindowController::kVisibilityCheckDelay);
  advance(RemoteViewerWindowController::kPresentationTimeout);
  EXPECT_TRUE(reports.closes.empty());
  // A later frame of the same session changes nothing about the presentation.
  ASSERT_TRUE(show(session, 2));
  ASSERT_TRUE(waitFor([&] { return reports.presented.size() == 2; }));
  EXPECT_EQ(reports.hides, 1);
  EXPECT_TRUE(reports.systemCursor.empty());
  controller->hide();
  EXPECT_FALSE(controller->window().isVisible());
  EXPECT_EQ(reports.shows, 1);
  EXPECT_EQ(controller->contentView().cursor().shape(), Qt::ArrowCursor);
}

TEST_P(RemoteViewerWindowTest, PanelNotShownSoonAfterPresentingAsksToClose) {
  const Uuid session = Uuid::random();
  ASSERT_TRUE(show(session, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(session); }));
  // The panel takes the keyboard focus.
  EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &controller->window(); }));
  // The window system stops showing it (unmapped behind the controller's back).
  controller->window().QWidget::hide();
  turns(3);
  advance(RemoteViewerWindowController::kVisibilityCheckDelay);
  EXPECT_EQ(reports.closes, (std::vector{RemoteScreenExitReason::unavailableSurface}));
  advance(1.0);
  EXPECT_EQ(reports.closes.size(), 1u);

  // A check made stale by hide() before it runs asks nothing.
  controller->hide();
  const Uuid next = Uuid::random();
  ASSERT_TRUE(show(next, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(next); }));
  controller->hide();
  advance(RemoteViewerWindowController::kVisibilityCheckDelay);
  EXPECT_EQ(reports.closes.size(), 1u);
}

TEST_P(RemoteViewerWindowTest, FramesOfAnEndedSessionNeverPresent) {
  const Uuid ended = Uuid::random();
  const Uuid live = Uuid::random();
  ASSERT_TRUE(show(ended, 1));
  controller->hide();  // before the frame could be drawn
  turns(20);
  EXPECT_FALSE(controller->window().isPresented());
  EXPECT_TRUE(reports.presented.empty());
  ASSERT_TRUE(show(live, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(live); }));
  turns(10);
  for (const RemoteViewFrame& presented : reports.presented) EXPECT_EQ(presented.session, live);
}

TEST_P(RemoteViewerWindowTest, NoFrameDrawnInTimeAsksToCloseOncePerSession) {
  const Uuid first = Uuid::random();
  ASSERT_TRUE(show(first, 1, true));
  ASSERT_TRUE(waitFor([&] { return reports.failures.size() == 1; }));
  EXPECT_EQ(reports.failures[0].first.session, first);
  EXPECT_FALSE(reports.failures[0].second);  // a JPEG that cannot be read is no codec failure
  advance(1.0);
  ASSERT_TRUE(show(first, 2, true));  // the same session arms no second time-out
  advance(1.0);
  EXPECT_EQ(reports.closes, (std::vector{RemoteScreenExitReason::presentationTimeout}));
  advance(1.5);
  EXPECT_EQ(reports.closes.size(), 1u);
  EXPECT_FALSE(controller->window().isPresented());

  const Uuid second = Uuid::random();  // another session arms one more
  ASSERT_TRUE(show(second, 1, true));
  advance(2.0);
  EXPECT_EQ(reports.closes.size(), 2u);
  // A time-out whose session was replaced by then decides nothing.
  const Uuid replaced = Uuid::random();
  ASSERT_TRUE(show(replaced, 1, true));
  advance(1.0);
  controller->hide();
  advance(1.0);
  EXPECT_EQ(reports.closes.size(), 2u);
}

TEST_P(RemoteViewerWindowTest, EscapeLeavesOnlyWhilePresented) {
  struct KeyCatcher : QWidget {
    int escapes = 0;
    void keyPressEvent(QKeyEvent* event) override { escapes += event->key() == Qt::Key_Escape; }
  } other;
  sendEscape(&other);
  EXPECT_EQ(other.escapes, 1);
  EXPECT_TRUE(reports.closes.empty());

  const Uuid session = Uuid::random();
  ASSERT_TRUE(show(session, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(session); }));
  sendEscape(&controller->window(), Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(reports.closes, (std::vector{RemoteScreenExitReason::user}));
  // Every Escape reaching the program while the panel is in front is taken,
  // whichever of its windows it was meant for.
  sendEscape(&other);
  EXPECT_EQ(other.escapes, 1);
  EXPECT_EQ(reports.closes, (std::vector{RemoteScreenExitReason::user, RemoteScreenExitReason::user}));
  controller->hide();
  sendEscape(&other);
  EXPECT_EQ(other.escapes, 2);
  EXPECT_EQ(reports.closes.size(), 2u);
}

// While a peer is controlled the keyboard is held for it, and the capture
// asks the window, from its own thread, whether an Escape is the view's. A
// desktop without a compositing manager shows the panel, picture and all,
// from the first frame drawn into it, one turn of the main queue before the
// window hears that the frame was drawn: a busy main thread widens that turn,
// and a person who saw the peer's screen and pressed Escape then must still
// leave the view (rather than send the key to the peer and stay in it).
TEST_P(RemoteViewerWindowTest, EscapeFromTheHeldKeyboardLeavesTheViewOnceAPictureIsOnThePanel) {
  EXPECT_FALSE(controller->takeEscapeFromAnyThread()) << "no panel: Escape is the peer's";
  const Uuid session = Uuid::random();
  ASSERT_TRUE(show(session, 1));
  // Qt draws the picture, the report of it waits in the main queue.
  bool drawn = false;
  for (int turn = 0; turn < 500 && !drawn; ++turn) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    drawn = showsQuadrants(
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32));
  }
  ASSERT_TRUE(drawn) << "the picture never reached the screen";
  ASSERT_FALSE(controller->window().isPresented()) << "the drawn frame's report went through already";
  EXPECT_TRUE(controller->takeEscapeFromAnyThread());
  mainQueue.drain();
  EXPECT_EQ(reports.closes, (std::vector{RemoteScreenExitReason::user}));

  // Presented, the same; hidden or as the input surface, Escape is the peer's.
  controller->hide();
  EXPECT_FALSE(controller->takeEscapeFromAnyThread());
  const Uuid next = Uuid::random();
  ASSERT_TRUE(show(next, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(next); }));
  EXPECT_TRUE(controller->takeEscapeFromAnyThread());
  mainQueue.drain();
  EXPECT_EQ(reports.closes, (std::vector{RemoteScreenExitReason::user, RemoteScreenExitReason::user}));
  controller->showInputOnly();
  EXPECT_FALSE(controller->takeEscapeFromAnyThread());
  mainQueue.drain();
  EXPECT_EQ(reports.closes.size(), 2u);
  controller->hide();
}

TEST_P(RemoteViewerWindowTest, HideKeepsTheClientCursorSessionsPictureAndPreparePreviewShowsIt) {
  const Uuid peer = Uuid::random();
  const Uuid session = Uuid::random();
  controller->preparePreview(peer, true);  // nothing cached yet: nothing shown
  EXPECT_FALSE(controller->window().isVisible());
  controller->setClientCursor(true, session);
  ASSERT_TRUE(show(session, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(session); }));
  // With the client cursor the system cursor stays shown and is reported once.
  EXPECT_EQ(reports.systemCursor, (std::vector{true}));
  EXPECT_EQ(reports.hides, 0);
  controller->hide();
  EXPECT_EQ(reports.systemCursor, (std::vector{true, false}));
  ASSERT_NE(controller->previews().image(peer), nullptr);
  EXPECT_EQ(controller->previews().image(peer)->width, 64);
  EXPECT_TRUE(showsQuadrants(screen("hidden")) == false);

  controller->preparePreview(Uuid::random(), false);  // not allowed to show: nothing
  EXPECT_FALSE(controller->window().isVisible());
  controller->preparePreview(peer, true);
  EXPECT_TRUE(controller->window().isPresented());
  EXPECT_EQ(controller->presentedSession(), std::nullopt);  // the preview is no live session
  ASSERT_TRUE(waitFor([&] { return showsQuadrants(screen("preview")); }));
  EXPECT_TRUE(reports.presented.size() == 1);  // a still reports nothing

  // Discarding the previewed peer keeps its picture from being stored again.
  controller->discardPreview(peer);
  controller->hide();
  EXPECT_EQ(controller->previews().image(peer), nullptr);
}

TEST_P(RemoteViewerWindowTest, SessionWithoutClientCursorLeavesNoPreview) {
  const Uuid peer = Uuid::random();
  const Uuid session = Uuid::random();
  controller->preparePreview(peer, false);
  ASSERT_TRUE(show(session, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(session); }));
  controller->hide();
  EXPECT_EQ(controller->previews().image(peer), nullptr);
}

TEST_P(RemoteViewerWindowTest, ClientCursorChangesTakeEffectAtTheNextDrawnFrame) {
  const Uuid session = Uuid::random();
  controller->setClientCursor(true, session);
  ASSERT_TRUE(show(session, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(session); }));
  EXPECT_EQ(reports.systemCursor, (std::vector{true}));
  controller->setClientCursor(false, session);
  EXPECT_EQ(reports.systemCursor, (std::vector{true}));
  ASSERT_TRUE(show(session, 2));
  ASSERT_TRUE(waitFor([&] { return reports.systemCursor.size() == 2; }));
  EXPECT_EQ(reports.systemCursor, (std::vector{true, false}));
  EXPECT_EQ(reports.hides, 1);
  EXPECT_EQ(controller->contentView().cursor().shape(), Qt::BlankCursor);
  controller->setClientCursor(true, session);
  ASSERT_TRUE(show(session, 3));
  ASSERT_TRUE(waitFor([&] { return reports.systemCursor.size() == 3; }));
  EXPECT_EQ(reports.shows, 1);
  // A cursor image applies to the cursor session only.
  RemoteCursorAppearance hand;
  hand.image = Bytes{1};
  hand.width = hand.height = 16;
  hand.systemStyle = RemoteSystemCursorStyle::pointingHand;
  controller->setCursorAppearance(hand, Uuid::random());
  EXPECT_EQ(controller->contentView().cursor().shape(), Qt::ArrowCursor);
  controller->setCursorAppearance(hand, session);
  EXPECT_EQ(controller->contentView().cursor().shape(), Qt::PointingHandCursor);
}

// The input-only mode covers nothing: on a desktop without a compositing
// manager a see-through panel would black the screen out.
TEST_P(RemoteViewerWindowTest, InputOnlyModePutsNothingOnTheScreenAndHidesTheCursor) {
  const Uuid shown = Uuid::random();
  ASSERT_TRUE(show(shown, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(shown); }));
  controller->showInputOnly();
  EXPECT_FALSE(controller->window().isPresented()) << "the view's panel is taken down";
  EXPECT_TRUE(controller->isInputOnly());
  EXPECT_EQ(controller->contentView().cursor().shape(), Qt::BlankCursor);
  EXPECT_EQ(reports.hides, 1);
  // A drawn frame of a new session turns it into the opaque presentation.
  const Uuid session = Uuid::random();
  ASSERT_TRUE(show(session, 1));
  ASSERT_TRUE(waitFor([&] { return presentedFor(session); }));
  EXPECT_FALSE(controller->isInputOnly());
  EXPECT_DOUBLE_EQ(controller->window().windowOpacity(), 1.0);
  controller->hide();
}

TEST_P(RemoteViewerWindowTest, PresentationDisplayFallsBackToTheFirstScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  controller->setPresentationDisplay(DisplayPacket{static_cast<double>(screen.x()), static_cast<double>(screen.y()),
                                                   static_cast<double>(screen.width()),
                                                   static_cast<double>(screen.height())});
  EXPECT_EQ(controller->presentationFrame(), screen);
  controller->setPresentationDisplay(DisplayPacket{5000, 0, 800, 600});  // no such display
  EXPECT_EQ(controller->presentationFrame(), screen);
  EXPECT_GT(controller->presentationRefreshRate(), 0);
}

// The content view alone: where the picture goes and which cursor shows.
class RemoteViewerContentViewTest : public ViewerFixture {};

TEST_F(RemoteViewerContentViewTest, PictureIsPlacedForTheScaling) {
  RemoteViewerContentView& view = controller->contentView();
  view.resize(640, 480);
  struct Case {
    const char* name;
    RemoteScreenScaling scaling;
    std::optional<Size> logical;
    QRect expected;
  };
  const Case cases[] = {
      {"fit fills the view", RemoteScreenScaling::fit, Size{320, 200}, QRect(0, 0, 640, 480)},
      {"original without a size fills the view", RemoteScreenScaling::original, std::nullopt, QRect(0, 0, 640, 480)},
      {"original smaller than the view keeps its size, centred", RemoteScreenScaling::original, Size{320, 200},
       QRect(160, 140, 320, 200)},
      {"original larger is shrunk uniformly, centred", RemoteScreenScaling::original, Size{1280, 720},
       QRect(0, 60, 640, 360)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.configurePresentation(c.scaling, c.logical);
    EXPECT_EQ(view.targetRect(), c.expected);
    EXPECT_EQ(view.pictureWidget()->geometry(), c.expected);
  }
}

TEST_F(RemoteViewerContentViewTest, CursorFollowsSessionsAndInputOnlyMode) {
  RemoteViewerContentView& view = controller->contentView();
  RemoteCursorAppearance iBeam;
  iBeam.image = Bytes{1};
  iBeam.width = iBeam.height = 16;
  iBeam.systemStyle = RemoteSystemCursorStyle::iBeam;
  const Uuid session = Uuid::random();
  view.setCursorAppearance(iBeam);  // client cursor off: ignored
  EXPECT_EQ(view.surfaceCursor().shape(), Qt::ArrowCursor);
  view.setClientCursor(true, session);
  view.setCursorAppearance(iBeam);
  EXPECT_EQ(view.surfaceCursor().shape(), Qt::IBeamCursor);  // no session displayed yet: the remote cursor
  view.setClientCursor(true, session);
  EXPECT_EQ(view.surfaceCursor().shape(), Qt::IBeamCursor);  // same session keeps the image
  view.display(frame(session, 1), encoded);
  EXPECT_EQ(view.surfaceCursor().shape(), Qt::IBeamCursor);
  view.setInputOnly(true);
  EXPECT_EQ(view.surfaceCursor().shape(), Qt::BlankCursor);
  view.display(frame(session, 2), encoded);  // a displayed frame ends input-only mode
  EXPECT_FALSE(view.isInputOnly());
  view.setClientCursor(true, Uuid::random());
  EXPECT_EQ(view.surfaceCursor().shape(), Qt::ArrowCursor);  // another session: back to the arrow
  view.setClientCursor(false, session);
  EXPECT_EQ(view.surfaceCursor().shape(), Qt::BlankCursor);  // a session without client cursor
  view.reset();
  EXPECT_EQ(view.surfaceCursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(RemoteViewerContentViewTest, ReportsAfterResetReachNoCallback) {
  RemoteViewerContentView& view = controller->contentView();
  std::vector<Uuid> ready;
  view.onReadyForDisplay = [&](const Uuid& session) { ready.push_back(session); };
  int failures = 0;
  view.onDecodeFailure = [&](const RemoteViewFrame&, bool) { ++failures; };
  controller->window().mapForDrawing();
  controller->window().resize(320, 240);
  const Uuid session = Uuid::random();
  view.display(frame(session, 1, true), garbage);
  view.display(frame(session, 2), encoded);
  view.reset();
  turns(30);
  EXPECT_TRUE(ready.empty());
  EXPECT_EQ(failures, 0);
  view.display(frame(session, 3), encoded);
  ASSERT_TRUE(waitFor([&] { return !ready.empty(); }));
  EXPECT_EQ(ready, (std::vector{session}));
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteViewerWindowTest,
                         ::testing::Values(RemoteVideoView::Backend::software, RemoteVideoView::Backend::openGL),
                         [](const auto& info) {
                           return info.param == RemoteVideoView::Backend::openGL ? "OpenGL" : "Software";
                         });

}  // namespace
}  // namespace quandrel
