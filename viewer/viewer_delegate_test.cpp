#include "viewer/viewer_delegate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>

#include "engine/wire/records/native_input_codec.h"
#include "platform/native_event.h"

#include "runtime/clock.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using M = RemoteAppLocalMessage;
using Codec = NativeInputCodec;
using VK = platform::VirtualKey;
using Flag = platform::ModifierFlag;

// X key codes (evdev codes plus 8) of the keys the tests press.
constexpr quint32 kXKeyA = 38;
constexpr quint32 kXKeyC = 54;
constexpr quint32 kXKeyQ = 24;
constexpr quint32 kXControl = 37;
constexpr std::uint64_t kCtrl = Flag::kCommand | Flag::kDeviceLeftCommand;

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
  // Lets both sides deliver what is under way.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      viewerQueue_.drain();
      programQueue_.waitAndDrain(0.002);
      QCoreApplication::processEvents();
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

  // Shows window 5 (400 by 300) as the active window.
  SharedWindow* activeWindow() {
    send(windowMessage(5));
    SharedWindow* shown = delegate_->windows().at(5);
    shown->activateWindow();
    runUntil([&] { return shown->isActiveWindow() && !sentOfKind(M::kFocus).empty(); });
    return shown;
  }
  // Shows a frame of `width` by `height` in window `id`.
  void showFrame(std::uint32_t id, std::int64_t width, std::int64_t height) {
    M frame(M::kFrame);
    frame.windowID = id;
    frame.frame = RemoteViewFrame{.id = Uuid::random(),
                                  .session = Uuid::random(),
                                  .sequence = 1,
                                  .width = width,
                                  .height = height,
                                  .byteCount = 3,
                                  .codec = RemoteViewCodec::jpeg,
                                  .keyFrame = true};
    program_->send(frame, Bytes{1, 2, 3});
    SharedWindow* shown = delegate_->windows().at(id);
    runUntil([&] { return shown->displayed(); });
  }
  void grant(std::uint32_t id = 5) {
    M focused(M::kFocused);
    focused.windowID = id;
    send(focused);
  }
  // Presses (and releases) a key on the window, as X reports it.
  static void key(QWidget* target, QEvent::Type type, int qtKey, quint32 xKey, Qt::KeyboardModifiers modifiers,
                  bool repeat = false) {
    QKeyEvent event(type, qtKey, modifiers, xKey, 0, 0, QString(), repeat);
    QApplication::sendEvent(target, &event);
  }
  static void mouse(SharedWindow* shown, QEvent::Type type, QPointF at, Qt::MouseButton button,
                    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* surface = shown->video().widget();
    QMouseEvent event(type, at, surface->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(surface, &event);
  }
  // The input packets sent, in order, from index `from` on.
  std::vector<InputPacket> inputs(std::size_t from = 0) {
    settle();
    std::vector<InputPacket> found;
    for (const auto& message : sentOfKind(M::kInput)) found.push_back(*message.input);
    if (from >= found.size()) return {};
    return {found.begin() + static_cast<std::ptrdiff_t>(from), found.end()};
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
  EXPECT_EQ(shown->contentSize(), QSize(400, 300));
  // Placed before the frame is known: within its borders of the middle.
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((shown->frameGeometry().center() - middle).manhattanLength(), 8) << "opened in the middle of the screen";
  M status(M::kStatus);
  status.text = "Open a window there";
  send(status);
  EXPECT_EQ(shown->windowTitle(), QString::fromUtf8("Editor - Desk \u2014 Open a window there"));
}

// However small the person drags it, a viewer window keeps a picture of at
// least 160 by 100, the least a shared window may be.
TEST_F(ViewerDelegateTest, AWindowCannotBeShrunkBelowTheSmallestShareableWindow) {
  send(windowMessage(5));
  SharedWindow* shown = delegate_->windows().at(5);
  shown->resize(40, 20);
  settle();
  EXPECT_GE(shown->video().widget()->width(), 160);
  EXPECT_GE(shown->video().widget()->height(), 100);
  EXPECT_GE(shown->contentSize().width(), 160);
  EXPECT_GE(shown->contentSize().height(), 100);
}

TEST_F(ViewerDelegateTest, OnlyTheAnswerToThePendingResizeCounts) {
  send(windowMessage(5));
  SharedWindow* shown = delegate_->windows().at(5);
  shown->resize(450, shown->height() + 20);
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
  EXPECT_EQ(shown->contentSize(), QSize(450, 320));
  answer.windowID = 6;  // another window's id
  answer.resizeID = pending;
  send(answer);
  EXPECT_EQ(shown->resizeState().pending, pending);
  answer.windowID = 5;
  answer.window = windowMessage(5, 460, 320).window;
  send(answer);
  EXPECT_EQ(shown->resizeState().pending, std::nullopt);
  EXPECT_EQ(shown->contentSize(), QSize(460, 320)) << "the remote size wins";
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

  // While the program's diagnostics run, the presented frame reports its
  // geometry under their generation.
  const Uuid generation = Uuid::random();
  frame.frame->sequence = 2;
  frame.diagnosticGeneration = generation;
  frame.diagnosticUntil = uptimeNow() + 60;
  program_->send(frame, Bytes{1, 2, 3});
  runUntil([&] { return sentOfKind(M::kPresented).size() + sentOfKind(M::kDecodeFailed).size() == 2; });
  const auto presented = sentOfKind(M::kPresented);
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_FALSE(presented[0].diagnosticGeneration);
  EXPECT_EQ(presented[1].diagnosticGeneration, generation);
  ASSERT_TRUE(presented[1].geometry);
  const auto geometry = SharedWindowGeometry::fromJson(*presented[1].geometry);
  EXPECT_EQ(geometry.stage, SharedWindowGeometry::Stage::presented);
  EXPECT_EQ(geometry.width, 64);
  EXPECT_TRUE(geometry.valid());
}

TEST_F(ViewerDelegateTest, TheActiveWindowAsksForTheFocusAndTypedKeysTravelByPosition) {
  SharedWindow* shown = activeWindow();
  ASSERT_TRUE(shown->isActiveWindow());
  ASSERT_EQ(sentOfKind(M::kFocus).size(), 1u);
  EXPECT_EQ(sentOfKind(M::kFocus)[0].windowID, 5u);
  grant();
  EXPECT_TRUE(shown->input()->inputFocus().granted());

  key(shown, QEvent::KeyPress, Qt::Key_A, kXKeyA, Qt::NoModifier);
  key(shown, QEvent::KeyPress, Qt::Key_A, kXKeyA, Qt::NoModifier, true);
  key(shown, QEvent::KeyRelease, Qt::Key_A, kXKeyA, Qt::NoModifier, true);  // X's repeat pair: its release stays
  key(shown, QEvent::KeyRelease, Qt::Key_A, kXKeyA, Qt::NoModifier);
  key(shown, QEvent::KeyPress, Qt::Key_unknown, 0, Qt::NoModifier);  // no key position: stays here
  const auto sent = inputs();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].type, Codec::kKeyDown);
  EXPECT_EQ(sent[0].key, VK::kA);
  EXPECT_FALSE(sent[0].repeatKey);
  EXPECT_TRUE(sent[1].repeatKey);
  EXPECT_EQ(sent[2].type, Codec::kKeyUp);
  for (const auto& packet : sent) EXPECT_FALSE(Codec::validationFailure(packet)) << packet.type;
  EXPECT_TRUE(sentOfKind(M::kInput)[0].windowID == 5u);
}

TEST_F(ViewerDelegateTest, ACtrlChordTravelsAsKeysButCtrlQQuitsAndIsNeverSent) {
  SharedWindow* shown = activeWindow();
  grant();
  key(shown, QEvent::KeyPress, Qt::Key_Control, kXControl, Qt::ControlModifier);
  key(shown, QEvent::KeyPress, Qt::Key_C, kXKeyC, Qt::ControlModifier);
  key(shown, QEvent::KeyRelease, Qt::Key_C, kXKeyC, Qt::ControlModifier);
  auto sent = inputs();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].type, Codec::kFlagsChanged);
  EXPECT_EQ(sent[0].key, VK::kCommand);
  EXPECT_EQ(sent[0].flags, kCtrl);
  EXPECT_EQ(sent[1].type, Codec::kKeyDown);
  EXPECT_EQ(sent[1].key, VK::kC);
  EXPECT_EQ(sent[1].flags, kCtrl);
  EXPECT_EQ(sent[2].type, Codec::kKeyUp);

  // The shortcut machinery asks the window first: every chord but Ctrl+Q is
  // the window's own.
  QKeyEvent copyOverride(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, kXKeyC, 0, 0);
  copyOverride.ignore();
  QApplication::sendEvent(shown, &copyOverride);
  EXPECT_TRUE(copyOverride.isAccepted());
  QKeyEvent quitOverride(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, kXKeyQ, 0, 0);
  quitOverride.ignore();
  QApplication::sendEvent(shown, &quitOverride);
  EXPECT_FALSE(quitOverride.isAccepted());

  key(shown, QEvent::KeyPress, Qt::Key_Q, kXKeyQ, Qt::ControlModifier);
  key(shown, QEvent::KeyRelease, Qt::Key_Q, kXKeyQ, Qt::ControlModifier);
  key(shown, QEvent::KeyRelease, Qt::Key_Control, kXControl, Qt::NoModifier);
  sent = inputs(3);
  ASSERT_EQ(sent.size(), 1u) << "only Ctrl goes up";
  EXPECT_EQ(sent[0].type, Codec::kFlagsChanged);
  EXPECT_EQ(sent[0].flags, 0u);
  for (const auto& packet : inputs()) EXPECT_NE(packet.key, VK::kQ);
  runUntil([&] { return !sentOfKind(M::kQuit).empty(); });
  EXPECT_EQ(sentOfKind(M::kQuit).size(), 1u);
}

TEST_F(ViewerDelegateTest, EditCommandsSendTheirCtrlChordsWithTheLastPointerPosition) {
  SharedWindow* shown = activeWindow();
  grant();
  mouse(shown, QEvent::MouseMove, {100, 75}, Qt::NoButton, Qt::NoButton);
  const auto& actions = delegate_->editActions();
  ASSERT_EQ(actions.size(), 6);
  for (QAction* action : actions) EXPECT_FALSE(action->text().isEmpty());
  struct Case {
    int action;
    std::uint16_t key;
    std::uint64_t flags;
  };
  const Case cases[] = {
      {0, VK::kZ, kCtrl}, {1, VK::kZ, kCtrl | Flag::kShift | Flag::kDeviceLeftShift},
      {2, VK::kX, kCtrl}, {3, VK::kC, kCtrl},
      {4, VK::kV, kCtrl}, {5, VK::kA, kCtrl},
  };
  for (const Case& c : cases) {
    const std::size_t before = inputs().size();
    actions[c.action]->trigger();
    const auto sent = inputs(before);
    const auto name = actions[c.action]->text().toStdString();
    ASSERT_GE(sent.size(), 4u) << name;
    EXPECT_EQ(sent.front().type, Codec::kFlagsChanged) << name;
    EXPECT_EQ(sent.back().type, Codec::kFlagsChanged) << name;
    EXPECT_EQ(sent.back().flags, 0u) << name << ": every modifier is up again";
    const auto down = std::ranges::find(sent, Codec::kKeyDown, &InputPacket::type);
    ASSERT_NE(down, sent.end()) << name;
    EXPECT_EQ(down->key, c.key) << name;
    EXPECT_EQ(down->flags, c.flags) << name;
    EXPECT_EQ((down + 1)->type, Codec::kKeyUp) << name;
    EXPECT_DOUBLE_EQ(down->x, 0.25) << name;
    EXPECT_DOUBLE_EQ(down->y, 0.25) << name;
  }
  EXPECT_TRUE(shown->input()->keysDown().empty());
}

TEST_F(ViewerDelegateTest, PointerPositionsAreNormalisedToTheContentAndMarginsStayLocal) {
  SharedWindow* shown = activeWindow();
  grant();
  ASSERT_EQ(shown->video().widget()->size(), QSize(400, 300));
  // A frame of 800 by 300 shows as 400 by 150, centred: margins of 75 above
  // and below.
  showFrame(5, 800, 300);
  const GeometryRect content = shown->contentRect();
  EXPECT_EQ(content, (GeometryRect{0, 75, 400, 150}));

  mouse(shown, QEvent::MouseMove, {0, 75}, Qt::NoButton, Qt::NoButton);
  mouse(shown, QEvent::MouseButtonPress, {200, 20}, Qt::LeftButton, Qt::LeftButton);  // margin
  mouse(shown, QEvent::MouseButtonRelease, {200, 20}, Qt::LeftButton, Qt::NoButton);
  mouse(shown, QEvent::MouseMove, {200, 280}, Qt::NoButton, Qt::NoButton);  // margin
  mouse(shown, QEvent::MouseButtonPress, {399.9, 224.9}, Qt::LeftButton, Qt::LeftButton);
  mouse(shown, QEvent::MouseMove, {500, 400}, Qt::LeftButton, Qt::LeftButton);  // dragged out
  mouse(shown, QEvent::MouseButtonRelease, {500, 400}, Qt::LeftButton, Qt::NoButton);
  const auto sent = inputs();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].type, Codec::kMouseMoved);
  EXPECT_DOUBLE_EQ(sent[0].x, 0);
  EXPECT_DOUBLE_EQ(sent[0].y, 0);
  EXPECT_EQ(sent[1].type, Codec::kLeftMouseDown);
  EXPECT_NEAR(sent[1].x, 1, 0.001);
  EXPECT_NEAR(sent[1].y, 1, 0.001);
  EXPECT_EQ(sent[2].type, Codec::kLeftMouseDragged);
  EXPECT_DOUBLE_EQ(sent[2].x, 1);
  EXPECT_DOUBLE_EQ(sent[2].y, 1);
  EXPECT_EQ(sent[3].type, Codec::kLeftMouseUp);
  EXPECT_TRUE(shown->input()->pointerButtons().empty());
}

TEST_F(ViewerDelegateTest, WithoutTheFocusOnlyPressesTravelAndTheyAskForIt) {
  SharedWindow* shown = activeWindow();
  // The first request was refused: nothing granted, nothing outstanding.
  M blurred(M::kBlurred);
  blurred.windowID = 5;
  send(blurred);
  ASSERT_FALSE(shown->input()->inputFocus().granted());
  ASSERT_FALSE(shown->input()->inputFocus().requested());
  mouse(shown, QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::NoButton);
  key(shown, QEvent::KeyRelease, Qt::Key_A, kXKeyA, Qt::NoModifier);
  key(shown, QEvent::KeyPress, Qt::Key_Control, kXControl, Qt::ControlModifier);
  EXPECT_TRUE(inputs().empty());
  EXPECT_EQ(sentOfKind(M::kFocus).size(), 1u);

  mouse(shown, QEvent::MouseButtonPress, {20, 20}, Qt::RightButton, Qt::RightButton);
  settle();
  EXPECT_EQ(sentOfKind(M::kFocus).size(), 2u) << "the press asks again";
  // While the request is outstanding everything travels.
  mouse(shown, QEvent::MouseMove, {30, 30}, Qt::RightButton, Qt::RightButton);
  const auto sent = inputs();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, Codec::kRightMouseDown);
  EXPECT_EQ(sent[0].button, 1u);
  EXPECT_EQ(sent[1].type, Codec::kRightMouseDragged);
  // The answer comes after the window stopped being the focus's: no grant,
  // and the held button is dropped.
  send(blurred);
  EXPECT_FALSE(shown->input()->inputFocus().granted());
  EXPECT_TRUE(shown->input()->pointerButtons().empty());
}

// A click into another window of the application, one that is not active,
// makes it active and is sent too, also when its press and release come
// before the activation does (as when a window manager activates the window
// only after the press). Its margins, and anything but a press, stay here.
TEST_F(ViewerDelegateTest, AClickIntoAWindowNotActiveActivatesItAndIsSentAsWell) {
  SharedWindow* first = activeWindow();
  send(windowMessage(6));
  SharedWindow* second = delegate_->windows().at(6);
  first->activateWindow();
  runUntil([&] { return first->isActiveWindow() && first->input()->inputFocus().requested(); });
  grant();
  ASSERT_FALSE(second->isActiveWindow());
  // A frame of 800 by 300: margins of 75 above and below the content.
  showFrame(6, 800, 300);
  settle();
  fromViewer_.clear();
  // What the windows say of focus and input, in order.
  const auto focusAndInput = [&] {
    std::vector<std::pair<std::string, std::uint32_t>> said;
    for (const auto& message : fromViewer_) {
      if (message.kind == M::kFocus || message.kind == M::kInput || message.kind == M::kBlur)
        said.emplace_back(message.kind, message.windowID.value_or(0));
    }
    return said;
  };

  // Not presses, or a press into the margin: nothing is sent, nothing moves.
  mouse(second, QEvent::MouseMove, {100, 150}, Qt::NoButton, Qt::NoButton);
  key(second, QEvent::KeyPress, Qt::Key_A, kXKeyA, Qt::NoModifier);
  mouse(second, QEvent::MouseButtonPress, {100, 20}, Qt::LeftButton, Qt::LeftButton);
  mouse(second, QEvent::MouseButtonRelease, {100, 20}, Qt::LeftButton, Qt::NoButton);
  settle();
  EXPECT_TRUE(focusAndInput().empty());
  EXPECT_TRUE(first->isActiveWindow());

  // A click into the content: press and release before any activation.
  mouse(second, QEvent::MouseButtonPress, {100, 150}, Qt::LeftButton, Qt::LeftButton);
  mouse(second, QEvent::MouseButtonRelease, {100, 150}, Qt::LeftButton, Qt::NoButton);
  // The click is over: until the activation comes, the window is not active.
  mouse(second, QEvent::MouseMove, {120, 150}, Qt::NoButton, Qt::NoButton);
  runUntil([&] { return second->isActiveWindow() && !sentOfKind(M::kBlur).empty(); });
  EXPECT_TRUE(second->isActiveWindow());
  const std::vector<std::pair<std::string, std::uint32_t>> expected{{std::string(M::kFocus), 6},
                                                                    {std::string(M::kInput), 6},
                                                                    {std::string(M::kInput), 6},
                                                                    {std::string(M::kBlur), 5}};
  EXPECT_EQ(focusAndInput(), expected);
  const auto clicked = inputs();
  ASSERT_EQ(clicked.size(), 2u);
  EXPECT_EQ(clicked[0].type, Codec::kLeftMouseDown);
  EXPECT_DOUBLE_EQ(clicked[0].x, 0.25);
  EXPECT_DOUBLE_EQ(clicked[0].y, 0.5);
  EXPECT_EQ(clicked[1].type, Codec::kLeftMouseUp);
  EXPECT_TRUE(second->input()->inputFocus().requested()) << "the activation asks for nothing more";
  grant(6);
  EXPECT_TRUE(second->input()->inputFocus().granted());
}

TEST_F(ViewerDelegateTest, KeysAndButtonsHeldAreReleasedWhenTheWindowLosesTheFocusOrCloses) {
  SharedWindow* shown = activeWindow();
  grant();
  key(shown, QEvent::KeyPress, Qt::Key_Control, kXControl, Qt::ControlModifier);
  key(shown, QEvent::KeyPress, Qt::Key_A, kXKeyA, Qt::ControlModifier);
  mouse(shown, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  const std::size_t before = inputs().size();
  ASSERT_EQ(before, 3u);
  fromViewer_.clear();
  // Another window of this computer becomes active.
  QWidget other;
  other.show();
  other.activateWindow();
  runUntil([&] { return !sentOfKind(M::kBlur).empty(); });
  ASSERT_EQ(sentOfKind(M::kBlur).size(), 1u);
  std::vector<std::string> kinds;
  std::vector<InputPacket> released;
  for (const auto& message : fromViewer_) {
    kinds.push_back(message.kind);
    if (message.input) released.push_back(*message.input);
  }
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[0].type, Codec::kLeftMouseUp);
  EXPECT_EQ(released[1].type, Codec::kKeyUp);
  EXPECT_EQ(released[1].key, VK::kA);
  EXPECT_EQ(released[2].type, Codec::kFlagsChanged);
  EXPECT_EQ(released[2].flags, 0u);
  EXPECT_EQ(kinds.back(), M::kBlur) << "the releases go before the blur";
  EXPECT_TRUE(shown->input()->keysDown().empty());
  EXPECT_FALSE(shown->input()->inputFocus().granted());
}

TEST_F(ViewerDelegateTest, EveryMenuAndMenuItemHasAnAccessibleName) {
  SharedWindow* shown = activeWindow();
  const auto bars = shown->findChildren<QMenuBar*>();
  ASSERT_EQ(bars.size(), 1);
  EXPECT_FALSE(bars[0]->accessibleName().isEmpty());
  for (QAction* menu : bars[0]->actions()) {
    ASSERT_TRUE(menu->menu());
    EXPECT_FALSE(menu->menu()->accessibleName().isEmpty());
    for (QAction* item : menu->menu()->actions()) {
      EXPECT_TRUE(item->isSeparator() || !item->text().isEmpty());
    }
  }
}

TEST_F(ViewerDelegateTest, AWheelOverTheContentScrollsAndAGestureStartAsksForTheFocus) {
  SharedWindow* shown = activeWindow();
  M blurred(M::kBlurred);
  blurred.windowID = 5;
  send(blurred);  // nothing granted, nothing outstanding
  QWidget* surface = shown->video().widget();
  const auto wheel = [&](QPointF at, QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
    QWheelEvent event(at, surface->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(surface, &event);
  };
  // A touchpad's end of a gesture stays here; its next start asks and goes.
  wheel({50, 50}, {0, -3}, {0, -36}, Qt::ScrollEnd);
  EXPECT_TRUE(inputs().empty());
  wheel({50, 50}, {0, 4}, {0, 48}, Qt::ScrollBegin);
  settle();
  EXPECT_EQ(sentOfKind(M::kFocus).size(), 2u);
  grant();
  wheel({100, 150}, {}, {0, -240}, Qt::NoScrollPhase);  // two notches of a mouse wheel, down
  wheel({100, 150}, {}, {120, 0}, Qt::NoScrollPhase);   // one notch to the left
  const auto sent = inputs();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].type, Codec::kScrollWheel);
  EXPECT_TRUE(sent[0].continuous);
  EXPECT_EQ(sent[0].scrollPointY, 4);
  EXPECT_EQ(sent[0].scrollPhase, 1u);
  EXPECT_FALSE(sent[1].continuous);
  EXPECT_EQ(sent[1].scrollY, -2);
  EXPECT_DOUBLE_EQ(sent[1].x, 0.25);
  EXPECT_DOUBLE_EQ(sent[1].y, 0.5);
  EXPECT_EQ(sent[2].scrollX, 1);
  for (const auto& packet : sent) EXPECT_FALSE(Codec::validationFailure(packet));
}

TEST_F(ViewerDelegateTest, AFocusEndedThereForgetsWhatWasHeldAndQuittingLetsGoOfEverything) {
  SharedWindow* shown = activeWindow();
  grant();
  key(shown, QEvent::KeyPress, Qt::Key_Control, kXControl, Qt::ControlModifier);
  M blurred(M::kBlurred);
  blurred.windowID = 5;
  send(blurred);  // the other computer ended the focus (and let go of Ctrl)
  EXPECT_TRUE(shown->input()->keysDown().empty());
  mouse(shown, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  auto sent = inputs(1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, Codec::kFlagsChanged) << "Ctrl goes down again before the click";
  EXPECT_EQ(sent[0].flags, kCtrl);
  EXPECT_EQ(sent[1].type, Codec::kLeftMouseDown);
  EXPECT_EQ(sent[1].flags, kCtrl);

  delegate_->quitRequested();
  sent = inputs(3);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, Codec::kLeftMouseUp);
  EXPECT_EQ(sent[1].type, Codec::kFlagsChanged);
  EXPECT_EQ(sent[1].flags, 0u);
  EXPECT_EQ(fromViewer_.back().kind, M::kQuit) << "the releases go before the quit";
}

}  // namespace
}  // namespace quandrel
