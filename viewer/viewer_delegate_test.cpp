#include "viewer/viewer_delegate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>

#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using M = RemoteAppLocalMessage;

// Decodes every frame as a grey picture of the frame's size.
class GreyDecoder final : public RemoteFrameDecoder {
public:
  std::expected<platform::VideoPicture, FrameDecodeFailure> decode(const RemoteViewFrame& frame,
                                                                   std::span<const std::uint8_t>) override {
    platform::VideoPicture picture;
    picture.width = static_cast<int>(frame.width);
    picture.height = static_cast<int>(frame.height);
    picture.lumaStride = static_cast<std::size_t>(picture.width) * 4;
    picture.luma.assign(picture.lumaStride * static_cast<std::size_t>(picture.height), 0x80);
    return picture;
  }
  void reset() override {}
};

// Made once and never destroyed: its input devices would otherwise be torn
// down among the exit handlers, after what they refer to is gone.
QApplication& application() {
  static int argc = 1;
  static char name[] = "viewer_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* const app = new QApplication(argc, argv);
  return *app;
}

// The delegate with the program played by the test over real pipes; the
// program's side is drained on the test's main queue, the delegate's
// deliveries through Qt's event loop.
class ViewerDelegateTest : public ::testing::Test {
protected:
  ViewerDelegateTest() {
    application();
    int toViewer[2];
    int toProgram[2];
    EXPECT_EQ(::pipe2(toViewer, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(toProgram, O_CLOEXEC), 0);
    program_ = std::make_unique<RemoteAppPipe>(FileDescriptor(toProgram[0]), FileDescriptor(toViewer[1]),
                                               programQueue_);
    program_->receive = [this](const M& message, const Bytes&) { fromViewer_.push_back(message); };
    program_->start();
    ViewerMetadata metadata;
    metadata.name = "Editor - Desk";
    delegate_ = std::make_unique<ViewerDelegate>(metadata, false,
                                                 ViewerDelegate::Services{
                                                     .mainQueue = viewerQueue_,
                                                     .telemetry = telemetry_,
                                                     .makeDecoder = [] { return std::make_unique<GreyDecoder>(); },
                                                     .quit = [this] { ++quits_; },
                                                     .resizeTimeoutText = [] { return QString("Update"); },
                                                 });
    delegate_->start(FileDescriptor(toViewer[0]), FileDescriptor(toProgram[1]));
  }

  // Runs both sides until `done` or about three seconds pass.
  template <typename Done>
  void runUntil(Done done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      viewerQueue_.drain();
      programQueue_.waitAndDrain(0.005);
      QCoreApplication::processEvents();
      viewerQueue_.drain();
    }
  }
  void send(const M& message) {
    program_->send(message);
    // Until the viewer's pipe delivered it (its queue is drained here).
    for (int i = 0; i < 50; ++i) {
      viewerQueue_.waitAndDrain(0.01);
      QCoreApplication::processEvents();
    }
  }
  std::vector<M> sentOfKind(std::string_view kind) const {
    std::vector<M> found;
    for (const auto& message : fromViewer_) {
      if (message.kind == kind) found.push_back(message);
    }
    return found;
  }
  static M windowMessage(std::uint32_t id, double width = 400, double height = 300) {
    M message(M::kWindow);
    message.window = RemoteApplicationWindow{id,           "org.example.Editor", "Doc", {0, 0, width, height},
                                             std::nullopt, std::nullopt};
    return message;
  }

  DrainableMainQueue programQueue_;
  DrainableMainQueue viewerQueue_;
  VideoTelemetry telemetry_;
  std::unique_ptr<RemoteAppPipe> program_;
  std::unique_ptr<ViewerDelegate> delegate_;
  std::vector<M> fromViewer_;
  int quits_ = 0;
};

TEST_F(ViewerDelegateTest, ReadyComesFirstAndOneWindowIsShownPerRemoteWindow) {
  runUntil([&] { return !fromViewer_.empty(); });
  ASSERT_FALSE(fromViewer_.empty());
  EXPECT_EQ(fromViewer_[0].kind, M::kReady);
  EXPECT_EQ(fromViewer_[0].text, "Editor - Desk");
  send(windowMessage(5));
  send(windowMessage(5));
  M invalid(M::kWindow);
  invalid.window = RemoteApplicationWindow{};
  send(invalid);
  ASSERT_EQ(delegate_->windows().size(), 1u);
  SharedWindow* shown = delegate_->windows().at(5);
  EXPECT_EQ(shown->windowTitle(), "Editor - Desk");
  EXPECT_EQ(shown->size(), QSize(400, 300));
  // Placed before the frame is known: within its borders of the middle.
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((shown->frameGeometry().center() - middle).manhattanLength(), 8) << "opened in the middle of the screen";
  M status(M::kStatus);
  status.text = "Open a window there";
  send(status);
  EXPECT_EQ(shown->windowTitle(), QString::fromUtf8("Editor - Desk \u2014 Open a window there"));
}

TEST_F(ViewerDelegateTest, OnlyTheAnswerToThePendingResizeCounts) {
  send(windowMessage(5));
  SharedWindow* shown = delegate_->windows().at(5);
  shown->resize(450, 320);
  runUntil([&] { return !sentOfKind(M::kResize).empty(); });
  const auto requests = sentOfKind(M::kResize);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].windowID, 5u);
  EXPECT_EQ(requests[0].size->width, 450);
  const std::uint64_t pending = *requests[0].resizeID;

  M answer(M::kResized);
  answer.windowID = 5;
  answer.resizeID = pending + 1;  // not the pending request
  answer.resizeSucceeded = true;
  answer.window = windowMessage(5, 480, 320).window;
  send(answer);
  EXPECT_EQ(shown->size(), QSize(450, 320));
  answer.windowID = 6;  // another window's id
  answer.resizeID = pending;
  send(answer);
  EXPECT_EQ(shown->resizeState().pending, pending);
  answer.windowID = 5;
  answer.window = windowMessage(5, 460, 320).window;
  send(answer);
  EXPECT_EQ(shown->resizeState().pending, std::nullopt);
  EXPECT_EQ(shown->size(), QSize(460, 320)) << "the remote size wins";
}

TEST_F(ViewerDelegateTest, ARemoteCloseIsQuietAndAClosedWindowAsksOnceToStopSharing) {
  send(windowMessage(5));
  send(windowMessage(6));
  M closed(M::kClosed);
  closed.windowID = 5;
  send(closed);
  EXPECT_EQ(delegate_->windows().size(), 1u);
  EXPECT_TRUE(sentOfKind(M::kClose).empty());
  delegate_->windows().at(6)->close();
  runUntil([&] { return !sentOfKind(M::kClose).empty(); });
  ASSERT_EQ(sentOfKind(M::kClose).size(), 1u);
  EXPECT_EQ(sentOfKind(M::kClose)[0].windowID, 6u);
  send(M(M::kStop));
  EXPECT_GE(quits_, 1);
}

// The remote application's pointer shape shows over the window it was
// sampled for; a shape that gives no cursor, or a message for no window,
// changes nothing.
TEST_F(ViewerDelegateTest, TheRemotePointerShapeShowsOverItsWindow) {
  send(windowMessage(5));
  send(windowMessage(6));
  SharedWindow* five = delegate_->windows().at(5);
  SharedWindow* six = delegate_->windows().at(6);
  EXPECT_EQ(five->remoteCursor().shape(), Qt::ArrowCursor);
  const auto cursor = [](std::optional<std::uint32_t> window, std::size_t imageBytes) {
    M message(M::kCursor);
    message.windowID = window;
    RemoteCursorAppearance appearance;
    appearance.image = Bytes(imageBytes, 1);
    appearance.width = appearance.height = 16;
    appearance.hotX = appearance.hotY = 4;
    appearance.systemStyle = RemoteSystemCursorStyle::iBeam;
    message.cursorAppearance = appearance;
    return message;
  };
  send(cursor(5, 10));
  EXPECT_EQ(five->remoteCursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(five->cursor().shape(), Qt::ArrowCursor) << "only the picture shows the remote shape";
  EXPECT_EQ(six->remoteCursor().shape(), Qt::ArrowCursor);

  M withoutAppearance(M::kCursor);
  withoutAppearance.windowID = 5;
  const std::pair<const char*, M> ignored[] = {
      {"an invalid shape (no image)", cursor(5, 0)},
      {"no window", cursor(std::nullopt, 10)},
      {"a window nobody shows", cursor(9, 10)},
      {"no appearance", withoutAppearance},
  };
  for (const auto& [what, message] : ignored) {
    M changed = message;
    if (changed.cursorAppearance) changed.cursorAppearance->systemStyle = RemoteSystemCursorStyle::pointingHand;
    send(changed);
    EXPECT_EQ(five->remoteCursor().shape(), Qt::IBeamCursor) << what;
  }
  EXPECT_EQ(six->remoteCursor().shape(), Qt::ArrowCursor);
}

TEST_F(ViewerDelegateTest, FramesAreDrawnAndAcknowledged) {
  send(windowMessage(5));
  M frame(M::kFrame);
  frame.windowID = 5;
  frame.frame = RemoteViewFrame{.id = Uuid::random(),
                                .session = Uuid::random(),
                                .sequence = 1,
                                .width = 64,
                                .height = 48,
                                .byteCount = 3,
                                .codec = RemoteViewCodec::jpeg,
                                .keyFrame = true};
  program_->send(frame, Bytes{1, 2, 3});
  runUntil([&] { return !sentOfKind(M::kPresented).empty() || !sentOfKind(M::kDecodeFailed).empty(); });
  EXPECT_EQ(sentOfKind(M::kPresented).size() + sentOfKind(M::kDecodeFailed).size(), 1u);
}

}  // namespace
}  // namespace quandrel
