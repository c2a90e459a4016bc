#include "viewer/ui/remote_viewer_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "core/remote_view_error.h"
#include "runtime/error.h"
#include "runtime/logger.h"
#include "viewer/ui/screen_changes.h"

namespace quandrel {

namespace {

const Logger& presentationLog() {
  static const Logger logger("screen-presentation");
  return logger;
}

bool sameBounds(const QRect& screen, const DisplayPacket& bounds) {
  return screen.x() == bounds.x && screen.y() == bounds.y && screen.width() == bounds.width &&
         screen.height() == bounds.height;
}

// The application-wide key monitor: Escape, with any modifiers, is swallowed
// while the panel is presented.
class EscapeMonitor final : public QObject {
public:
  explicit EscapeMonitor(std::function<bool()> escape) : escape_(std::move(escape)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      if (escape_()) return true;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<bool()> escape_;
};

}  // namespace

std::shared_ptr<RemoteViewerWindowController> RemoteViewerWindowController::make(Dependencies dependencies) {
  std::shared_ptr<RemoteViewerWindowController> controller(new RemoteViewerWindowController(std::move(dependencies)));
  controller->install();
  return controller;
}

RemoteViewerWindowController::RemoteViewerWindowController(Dependencies dependencies)
    : mainQueue_(dependencies.mainQueue),
      clock_(dependencies.clock),
      telemetry_(dependencies.telemetry),
      window_(std::make_unique<RemoteScreenPanel>()),
      cursorVisibility_(std::move(dependencies.hideCursor), std::move(dependencies.showCursor)) {
  std::unique_ptr<RemoteFrameDecoder> decoder = dependencies.makeDecoder ? dependencies.makeDecoder() : nullptr;
  contentView_ = new RemoteViewerContentView(std::move(decoder), mainQueue_, telemetry_, window_.get(),
                                             dependencies.backend);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(contentView_);
}

void RemoteViewerWindowController::install() {
  std::weak_ptr<RemoteViewerWindowController> weak = weak_from_this();
  contentView_->onReadyForDisplay = [weak](const Uuid& session) {
    if (auto self = weak.lock()) self->contentReady(session);
  };
  contentView_->onPresented = [weak](const RemoteViewFrame& frame) {
    if (auto self = weak.lock(); self && self->onPresented) self->onPresented(frame);
  };
  contentView_->onDecodeFailure = [weak](const RemoteViewFrame& frame, bool codecFailure) {
    if (auto self = weak.lock(); self && self->onDecodeFailure) self->onDecodeFailure(frame, codecFailure);
  };
  followScreens();
  if (QCoreApplication* application = QCoreApplication::instance()) {
    keyMonitor_ = std::make_unique<EscapeMonitor>([weak] {
      auto self = weak.lock();
      return self && self->escapePressed();
    });
    application->installEventFilter(keyMonitor_.get());
  }
}

void RemoteViewerWindowController::followScreens() {
  if (qGuiApp == nullptr) return;
  std::weak_ptr<RemoteViewerWindowController> weak = weak_from_this();
  watchScreenChanges(window_.get(), [weak] {
    if (auto self = weak.lock()) self->refreshPresentationFrame();
  });
}

RemoteViewerWindowController::~RemoteViewerWindowController() {
  takeFramesDirectly(std::nullopt);
  if (keyMonitor_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(keyMonitor_.get());
  keyMonitor_.reset();
  hide();
}

void RemoteViewerWindowController::after(double seconds, std::function<void(RemoteViewerWindowController&)> step) {
  std::weak_ptr<RemoteViewerWindowController> weak = weak_from_this();
  MainQueue& mainQueue = mainQueue_;
  clock_.after(seconds, [weak, &mainQueue, step = std::move(step)] {
    mainQueue.async([weak, step] {
      if (auto self = weak.lock()) step(*self);
    });
  });
}

QRect RemoteViewerWindowController::presentationFrame() const {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (presentationDisplay_) {
    for (QScreen* screen : screens) {
      if (screen->name() == *presentationDisplay_) return screen->geometry();
    }
  }
  if (presentationBounds_) {
    for (QScreen* screen : screens) {
      if (sameBounds(screen->geometry(), *presentationBounds_)) return screen->geometry();
    }
  }
  return screens.isEmpty() ? QRect() : screens.front()->geometry();
}

double RemoteViewerWindowController::presentationRefreshRate() const {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return 60;
  const QRect frame = presentationFrame();
  QScreen* chosen = screens.front();
  for (QScreen* screen : screens) {
    if (screen->geometry() == frame) {
      chosen = screen;
      break;
    }
  }
  // A display that reports no rate is taken to run at 60 Hz.
  const double rate = chosen->refreshRate();
  return rate > 0 ? rate : 60;
}

void RemoteViewerWindowController::setPresentationDisplay(const DisplayPacket& display) {
  presentationBounds_ = display;
  presentationDisplay_.reset();
  for (QScreen* screen : QGuiApplication::screens()) {
    if (sameBounds(screen->geometry(), display)) {
      presentationDisplay_ = screen->name();
      break;
    }
  }
  if (window_->isVisible()) placePanel(true);
}

void RemoteViewerWindowController::refreshPresentationFrame() {
  if (window_->isVisible()) placePanel(true);
}

void RemoteViewerWindowController::placePanel(bool repaint) {
  window_->setGeometry(presentationFrame());
  contentView_->setGeometry(window_->rect());
  contentView_->layoutPicture();
  if (repaint) window_->update();
}

void RemoteViewerWindowController::configurePresentation(RemoteScreenScaling scaling,
                                                         const std::optional<RemoteLogicalSize>& logicalSize) {
  std::optional<Size> size;
  if (logicalSize) size = Size{logicalSize->width, logicalSize->height};
  contentView_->configurePresentation(scaling, size);
}

bool RemoteViewerWindowController::show(const RemoteViewFrame& frame, const Bytes& data) {
  if (pendingSession_ != frame.session) {
    takeFramesDirectly(std::nullopt);
    const Uuid session = frame.session;
    after(kPresentationTimeout, [session](RemoteViewerWindowController& self) { self.presentationTimedOut(session); });
  }
  pendingSession_ = frame.session;
  if (!window_->isPresented()) {
    if (presentationFrame().isEmpty()) return false;
    placePanel(false);
    // Pictures are drawn only into a mapped window: map it, still unseen.
    window_->mapForDrawing();
  }
  try {
    contentView_->display(frame, data);
  } catch (const Error<RemoteViewError>&) {
    return false;
  }
  // A desktop without a compositing manager shows the mapped panel, and the
  // picture once drawn, a main-queue turn before `present` learns of it.
  pictureShown_.store(true);
  // Once its first frame was drawn, the session's frames need nothing of
  // the GUI thread before they reach the renderer.
  if (window_->isPresented() && !inputOnly_ && presentedSession_ == frame.session) takeFramesDirectly(frame.session);
  return true;
}

void RemoteViewerWindowController::takeFramesDirectly(const std::optional<Uuid>& session) {
  std::lock_guard guard(direct_->lock);
  direct_->session = session;
  direct_->renderer = session ? contentView_->renderer() : nullptr;
}

RemoteViewerPresentation::DirectFrames RemoteViewerWindowController::directFrames() {
  return [direct = direct_](const RemoteViewFrame& frame, const Bytes& data) {
    std::lock_guard guard(direct->lock);
    if (direct->renderer == nullptr || direct->session != frame.session) return false;
    direct->renderer->submit(frame, data);
    return true;
  };
}

void RemoteViewerWindowController::contentReady(const Uuid& session) {
  if (pendingSession_ != session) return;
  presentedSession_ = session;
  present(session);
}

void RemoteViewerWindowController::present(const Uuid& session) {
  if (window_->isPresented() && !inputOnly_ && presentedSession_ == session &&
      systemCursorPresented_ == clientCursorEnabled_) {
    return;
  }
  inputOnly_ = false;
  contentView_->setInputOnly(false);
  window_->setOpaque(true);
  if (!window_->isPresented()) {
    window_->presentWithoutActivatingApplication();
    const Uuid token = Uuid::random();
    presentationCheck_ = token;
    after(kVisibilityCheckDelay, [token](RemoteViewerWindowController& self) { self.checkVisibility(token); });
    contentView_->refreshSurfaceCursor();
    telemetry_.latency().mark([] { return "window_visible"; }, session);
  }
  pictureShown_.store(true);
  if (clientCursorEnabled_) {
    cursorVisibility_.release();
    contentView_->refreshSurfaceCursor();
    if (!systemCursorPresented_) reportSystemCursor(true);
  } else {
    if (systemCursorPresented_) reportSystemCursor(false);
    cursorVisibility_.acquire();
  }
}

void RemoteViewerWindowController::reportSystemCursor(bool presented) {
  systemCursorPresented_ = presented;
  if (onSystemCursorPresentationChanged) onSystemCursorPresentationChanged(presented);
}

void RemoteViewerWindowController::presentationTimedOut(const Uuid& session) {
  if (pendingSession_ != session || presentedSession_ == session) return;
  if (onCloseRequested) onCloseRequested(RemoteScreenExitReason::presentationTimeout);
}

void RemoteViewerWindowController::checkVisibility(const Uuid& token) {
  if (presentationCheck_ != token) return;
  presentationCheck_.reset();
  if (window_->isAvailableForRemoteControl()) return;
  presentationLog().error(kUnavailableMessage);
  if (onCloseRequested) onCloseRequested(RemoteScreenExitReason::unavailableSurface);
}

bool RemoteViewerWindowController::escapePressed() {
  if (!window_->isPresented()) return false;
  if (onCloseRequested) onCloseRequested(RemoteScreenExitReason::user);
  return true;
}

bool RemoteViewerWindowController::takeEscapeFromAnyThread() {
  if (!pictureShown_.load()) return false;
  mainQueue_.async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && self->pictureShown_.load() && self->window_->isVisible() && self->onCloseRequested) {
      self->onCloseRequested(RemoteScreenExitReason::user);
    }
  });
  return true;
}

void RemoteViewerWindowController::setClientCursor(bool enabled, const std::optional<Uuid>& session) {
  clientCursorEnabled_ = enabled;
  cursorSession_ = session;
  contentView_->setClientCursor(enabled, session);
}

void RemoteViewerWindowController::setCursorAppearance(const RemoteCursorAppearance& appearance, const Uuid& session) {
  if (cursorSession_ != session) return;
  contentView_->setCursorAppearance(appearance);
}

void RemoteViewerWindowController::showInputOnly() {
  takeFramesDirectly(std::nullopt);
  pictureShown_.store(false);
  presentationCheck_.reset();
  savePreview();
  presentedSession_.reset();
  pendingSession_.reset();
  if (!inputOnly_) contentView_->reset();
  inputOnly_ = true;
  clientCursorEnabled_ = false;
  cursorSession_.reset();
  if (systemCursorPresented_) reportSystemCursor(false);
  contentView_->setInputOnly(true);
  // Nothing is put on the screen: while a peer is controlled the crossing
  // controller's pointer and keyboard grabs already keep input from this
  // desktop's windows, and a see-through panel would cover the screen in
  // black wherever no compositing manager runs. A presentation still up
  // from a view is taken down.
  window_->orderOut();
  contentView_->refreshSurfaceCursor();
  cursorVisibility_.acquire();
}

void RemoteViewerWindowController::hide() {
  takeFramesDirectly(std::nullopt);
  pictureShown_.store(false);
  presentationCheck_.reset();
  savePreview();
  if (systemCursorPresented_) reportSystemCursor(false);
  cursorSession_.reset();
  inputOnly_ = false;
  clientCursorEnabled_ = false;
  presentedSession_.reset();
  pendingSession_.reset();
  window_->orderOut();
  contentView_->reset();
  cursorVisibility_.release();
  contentView_->refreshSurfaceCursor();
}

void RemoteViewerWindowController::savePreview() {
  if (previewPeer_ && clientCursorEnabled_) {
    if (RemoteVideoRenderer* renderer = contentView_->renderer()) {
      if (auto picture = renderer->snapshot()) previews_.insert(std::move(picture), *previewPeer_);
    }
  }
  previewPeer_.reset();
}

void RemoteViewerWindowController::preparePreview(const Uuid& peer, bool displayCachedImage) {
  takeFramesDirectly(std::nullopt);
  savePreview();
  previewPeer_ = peer;
  contentView_->reset();
  pendingSession_.reset();
  presentedSession_.reset();
  if (!displayCachedImage) return;
  RemoteScreenPreviewCache::Picture picture = previews_.image(peer);
  RemoteVideoRenderer* renderer = contentView_->renderer();
  if (picture == nullptr || renderer == nullptr) return;
  const Uuid session = Uuid::random();
  placePanel(false);
  clientCursorEnabled_ = true;
  cursorSession_ = session;
  contentView_->setClientCursor(true, session);
  contentView_->setInputOnly(false);
  contentView_->setPictureVisible(true);
  renderer->showPreview(*picture);
  present(session);
}

void RemoteViewerWindowController::discardPreview(const Uuid& peer) {
  if (previewPeer_ == peer) previewPeer_.reset();
  previews_.remove(peer);
}

}  // namespace quandrel
