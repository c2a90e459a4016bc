#include "viewer/viewer_delegate.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "engine/sharedwindows/remote_app_icon.h"
#include "platform/native_event.h"
#include "runtime/logger.h"
#include "viewer/viewer_texts.h"

namespace quandrel {

namespace {

const Logger& viewerLogger() {
  static const Logger logger("app-viewer");
  return logger;
}

// A peer's icon as an image: only a PNG within the caps, decoded as PNG with
// an allocation limit.
QImage decodeIcon(const Bytes& png) {
  if (!RemoteAppIcon::acceptable(png)) return {};
  QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAllocationLimit(static_cast<int>(RemoteAppIcon::kMaximumDecodedBytes / (1024 * 1024)) + 1);
  return reader.read();
}

}  // namespace

ViewerDelegate::ViewerDelegate(ViewerMetadata metadata, bool background, Services services)
    : metadata_(std::move(metadata)), background_(background), services_(std::move(services)) {
  using K = platform::VirtualKey;
  using F = platform::ModifierFlag;
  addEditCommand(viewerText("Undo"), QKeySequence::Undo, K::kZ, F::kCommand);
  addEditCommand(viewerText("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), K::kZ, F::kCommand | F::kShift);
  addEditCommand(viewerText("Cut"), QKeySequence::Cut, K::kX, F::kCommand);
  addEditCommand(viewerText("Copy"), QKeySequence::Copy, K::kC, F::kCommand);
  addEditCommand(viewerText("Paste"), QKeySequence::Paste, K::kV, F::kCommand);
  addEditCommand(viewerText("Select All"), QKeySequence::SelectAll, K::kA, F::kCommand);
}

// A command chosen from the menu reaches the active window's application as
// its chord; typed on the keyboard the same chord travels as ordinary keys
// (the window takes it before the menu's shortcut could fire).
void ViewerDelegate::addEditCommand(const QString& title, QKeySequence shortcut, std::uint16_t key,
                                    std::uint64_t flags) {
  auto* action = new QAction(title, this);
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, [this, key, flags] {
    for (auto& [id, shown] : windows_) {
      if (shown && shown->isActiveWindow() && shown->input()) return shown->input()->chord(key, flags);
    }
  });
  editActions_.append(action);
}

void ViewerDelegate::addMenuBar(SharedWindow& shown) {
  auto* bar = new QMenuBar(&shown);
  bar->setAccessibleName(viewerText("Menu bar"));
  auto* application = bar->addMenu(title());
  application->setAccessibleName(title());
  if (quitAction_) application->addAction(quitAction_);
  auto* edit = bar->addMenu(viewerText("Edit"));
  edit->setAccessibleName(viewerText("Edit"));
  for (qsizetype i = 0; i < editActions_.size(); ++i) {
    if (i == 2) edit->addSeparator();
    edit->addAction(editActions_[i]);
  }
  shown.setMenuBar(bar);
}

void ViewerDelegate::applicationStateChanged(Qt::ApplicationState state) {
  const bool active = state == Qt::ApplicationActive;
  if (active == active_) return;
  active_ = active;
  if (active) {
    for (auto& [id, shown] : windows_) {
      if (shown && shown->isActiveWindow() && shown->input()) shown->input()->focus();
    }
    return;
  }
  for (auto& [id, shown] : windows_) {
    if (shown && shown->input()) shown->input()->release();
  }
  if (!closing_) send(RemoteAppLocalMessage(RemoteAppLocalMessage::kInactive));
}

ViewerDelegate::~ViewerDelegate() {
  closing_ = true;
  connection_.reset();
  for (auto& [id, shown] : windows_) {
    if (shown) delete shown.data();
  }
}

void ViewerDelegate::start(FileDescriptor reader, FileDescriptor writer) {
  connection_ = std::make_unique<RemoteAppPipe>(std::move(reader), std::move(writer), services_.mainQueue);
  connection_->onClosed = [this] {
    closing_ = true;
    services_.quit();
  };
  connection_->receive = [this](const RemoteAppLocalMessage& message, const Bytes& payload) {
    receive(message, payload);
  };
  connection_->start();
  active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { applicationStateChanged(state); });
  if (metadata_.icon) {
    QFile file(QString::fromStdString(metadata_.icon->string()));
    if (file.open(QIODevice::ReadOnly) && file.size() <= static_cast<qint64>(RemoteAppIcon::kMaximumBytes)) {
      const QByteArray bytes = file.read(static_cast<qint64>(RemoteAppIcon::kMaximumBytes));
      setIcon(Bytes(bytes.begin(), bytes.end()));
    }
  }
  RemoteAppLocalMessage ready(RemoteAppLocalMessage::kReady);
  ready.text = metadata_.name;
  send(ready);
}

void ViewerDelegate::send(const RemoteAppLocalMessage& message) {
  if (connection_) connection_->send(message);
}

SharedWindow* ViewerDelegate::window(const std::optional<std::uint32_t>& id) const {
  if (!id) return nullptr;
  const auto found = windows_.find(*id);
  return found == windows_.end() ? nullptr : found->second.data();
}

QString ViewerDelegate::title() const { return QString::fromStdString(metadata_.name); }

// --- messages from the program ---

void ViewerDelegate::receive(const RemoteAppLocalMessage& message, const Bytes& payload) {
  using M = RemoteAppLocalMessage;
  const std::string& kind = message.kind;
  if (kind == M::kActivate) return activate();
  if (kind == M::kConfiguration) {
    if (message.syncKeyboardLayout) syncKeyboardLayout_ = *message.syncKeyboardLayout;
    for (auto& [id, shown] : windows_) {
      if (shown && shown->input()) shown->input()->setSyncKeyboardLayout(syncKeyboardLayout_);
    }
    return;
  }
  if (kind == M::kIcon) return setIcon(payload);
  if (kind == M::kWindow) {
    if (message.window && message.window->isValid())
      showWindow(*message.window, message.focusNewWindow.value_or(false));
    return;
  }
  if (kind == M::kFrame) {
    auto* shown = window(message.windowID);
    if (!shown || !message.frame) return;
    const bool first = !shown->displayed();
    shown->display(*message.frame, payload, message.diagnosticGeneration, message.diagnosticUntil);
    // The first picture of the active window asks for the focus.
    if (first && shown->isActiveWindow() && shown->input()) shown->input()->focus();
    return;
  }
  if (kind == M::kCursor) {
    if (auto* shown = window(message.windowID); shown && message.cursorAppearance) {
      shown->setRemoteCursor(*message.cursorAppearance);
    }
    return;
  }
  if (kind == M::kResized) return resized(message);
  if (kind == M::kFocused || kind == M::kBlurred) {
    auto* shown = window(message.windowID);
    if (!shown) return;
    if (kind == M::kFocused) shown->setWindowTitle(title());
    if (shown->input()) shown->input()->receivedFocus(kind == M::kFocused);
    return;
  }
  if (kind == M::kClosed) {
    if (message.windowID) removeWindow(*message.windowID);
    return;
  }
  if (kind == M::kStatus) return showStatus(QString::fromStdString(message.text.value_or("")));
  if (kind == M::kStop) {
    closing_ = true;
    services_.quit();
  }
  // Unknown kinds change nothing shown.
}

void ViewerDelegate::showWindow(const RemoteApplicationWindow& descriptor, bool focusNewWindow) {
  if (auto* shown = window(descriptor.id)) {
    const RemoteApplicationWindow old = shown->descriptor();
    shown->setDescriptor(descriptor);
    shown->setWindowTitle(title());
    const bool sizeChanged = old.bounds.width != descriptor.bounds.width ||
                             old.bounds.height != descriptor.bounds.height;
    if (sizeChanged && !shown->resizeState().pending) {
      shown->applyRemoteSize();
    }
    return;
  }
  if (windows_.size() >= static_cast<std::size_t>(kMaximumWindows)) return;
  const std::uint32_t id = descriptor.id;
  auto video = RemoteVideoView::create(services_.makeDecoder(), services_.mainQueue, services_.telemetry);
  SharedWindow::Reports reports{
      .resized = [this, id] { scheduleResize(id); },
      .closed = [this, id] { closedByPerson(id); },
      .minimized =
          [this, id](bool minimized) {
            RemoteAppLocalMessage message(minimized ? RemoteAppLocalMessage::kSuspend : RemoteAppLocalMessage::kResume);
            message.windowID = id;
            send(message);
          },
      .activated =
          [this, id](bool active) {
            auto* shown = window(id);
            if (!shown || !shown->input()) return;
            if (active) return shown->input()->focus();
            // Everything held goes up before the focus does.
            shown->input()->release();
            RemoteAppLocalMessage message(RemoteAppLocalMessage::kBlur);
            message.windowID = id;
            send(message);
          },
      .presented =
          [this](const RemoteViewFrame& frame, const std::optional<SharedWindowPresentationProbe>& probe) {
            RemoteAppLocalMessage message(RemoteAppLocalMessage::kPresented);
            message.frame = frame;
            if (probe) {
              message.diagnosticGeneration = probe->generation;
              message.geometry = probe->geometry.toJson();
            }
            send(message);
          },
      .failed =
          [this](const RemoteViewFrame& frame, bool codecFailure) {
            RemoteAppLocalMessage message(RemoteAppLocalMessage::kDecodeFailed);
            message.frame = frame;
            message.text = std::string(codecFailure ? RemoteAppLocalMessage::kCodecFailure
                                                    : RemoteAppLocalMessage::kPresentationFailure);
            send(message);
          },
  };
  auto* shown = new SharedWindow(descriptor, std::move(video), std::move(reports), services_.mainQueue);
  shown->setWindowTitle(title());
  shown->setAccessibleName(title());
  auto* input = new SharedWindowInput(*shown, *shown->video().widget(), id,
                                      {
                                          .send = [this](RemoteAppLocalMessage message) { send(message); },
                                          .contentRect = [shown] { return shown->contentRect(); },
                                          .quit = [this] { quitRequested(); },
                                      });
  input->setSyncKeyboardLayout(syncKeyboardLayout_);
  shown->setInput(input);
  if (quitAction_) shown->addAction(quitAction_);
  shown->addActions(editActions_);
  addMenuBar(*shown);
  const bool first = windows_.empty();
  windows_[id] = shown;
  if (statusWindow_) statusWindow_->hide();
  shown->applyRemoteSize();
  shown->centre();
  const bool makeKey = (first || (focusNewWindow && QApplication::activeWindow())) && !background_;
  if (makeKey) {
    shown->show();
    shown->raise();
    shown->activateWindow();
  } else {
    shown->setAttribute(Qt::WA_ShowWithoutActivating, true);
    shown->show();
    shown->setAttribute(Qt::WA_ShowWithoutActivating, false);
  }
}

void ViewerDelegate::activate() {
  background_ = false;
  if (windows_.empty()) return send(RemoteAppLocalMessage(RemoteAppLocalMessage::kReopen));
  SharedWindow* chosen = nullptr;
  for (auto& [id, shown] : windows_) {
    if (shown && shown->isActiveWindow()) chosen = shown;
  }
  if (!chosen) chosen = windows_.begin()->second;
  if (!chosen) return;
  chosen->showNormal();
  chosen->raise();
  chosen->activateWindow();
}

void ViewerDelegate::showStatus(const QString& text) {
  const QString titled = text.isEmpty() ? title() : title() + QStringLiteral(" \u2014 ") + text;
  for (auto& [id, shown] : windows_) {
    if (shown) shown->setWindowTitle(titled);
  }
  if (!windows_.empty() || text.isEmpty()) return;
  // Without a window the words need a window of their own.
  if (!statusWindow_) {
    statusWindow_ = new QLabel;
    statusWindow_->setTextFormat(Qt::PlainText);
    statusWindow_->setWordWrap(true);
    statusWindow_->setMargin(24);
    statusWindow_->setAttribute(Qt::WA_DeleteOnClose);
  }
  statusWindow_->setWindowTitle(title());
  statusWindow_->setText(text);
  statusWindow_->show();
}

void ViewerDelegate::setIcon(const Bytes& png) {
  const QImage image = decodeIcon(png);
  if (image.isNull()) return;
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

// --- the resize handshake ---

void ViewerDelegate::scheduleResize(std::uint32_t id) {
  if (resizePending_.contains(id)) return;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this, id, timer] {
    resizePending_.erase(id);
    timer->deleteLater();
    sendResize(id);
  });
  resizePending_[id] = timer;
  timer->start(kResizeDebounceMilliseconds);
}

void ViewerDelegate::sendResize(std::uint32_t id) {
  auto* shown = window(id);
  if (!shown) return;
  const QSize size = shown->contentSize();
  const DisplayPacket requested{0, 0, static_cast<double>(size.width()), static_cast<double>(size.height())};
  const auto sequence = shown->resizeState().request(requested);
  if (!sequence) return;
  RemoteAppLocalMessage message(RemoteAppLocalMessage::kResize);
  message.windowID = id;
  message.size = requested;
  message.resizeID = *sequence;
  send(message);
  QTimer::singleShot(kResizeTimeoutMilliseconds, this,
                     [this, id, sequence = *sequence] { resizeTimedOut(id, sequence); });
}

void ViewerDelegate::resizeTimedOut(std::uint32_t id, std::uint64_t sequence) {
  auto* shown = window(id);
  if (!shown || !shown->resizeState().complete(sequence, false)) return;
  shown->applyRemoteSize();
  shown->setWindowTitle(title() + QStringLiteral(" \u2014 ") + services_.resizeTimeoutText());
}

// Only the answer to the window's pending request counts: a late or
// duplicate answer, or one naming another window, changes nothing.
void ViewerDelegate::resized(const RemoteAppLocalMessage& message) {
  auto* shown = window(message.windowID);
  if (!shown || !message.resizeID) return;
  if (!shown->resizeState().complete(*message.resizeID, message.resizeSucceeded.value_or(false))) return;
  if (message.window && message.window->isValid() && message.window->id == *message.windowID) {
    shown->setDescriptor(*message.window);
    shown->applyRemoteSize();
  }
}

// --- ending ---

void ViewerDelegate::removeWindow(std::uint32_t id) {
  const auto found = windows_.find(id);
  if (found == windows_.end()) return;
  QPointer<SharedWindow> shown = found->second;
  windows_.erase(found);
  if (const auto pending = resizePending_.find(id); pending != resizePending_.end()) {
    pending->second->deleteLater();
    resizePending_.erase(pending);
  }
  if (shown) {
    if (shown->input()) shown->input()->release();
    shown->video().renderer().reset();
    shown->closeQuietly();
    shown->deleteLater();
  }
}

void ViewerDelegate::closedByPerson(std::uint32_t id) {
  if (closing_ || !windows_.contains(id)) return;
  if (auto* shown = window(id); shown && shown->input()) shown->input()->release();
  RemoteAppLocalMessage message(RemoteAppLocalMessage::kClose);
  message.windowID = id;
  requestSharingStop(message);
}

void ViewerDelegate::quitRequested() {
  if (closing_) return services_.quit();
  requestSharingStop(RemoteAppLocalMessage(RemoteAppLocalMessage::kQuit));
}

void ViewerDelegate::requestSharingStop(RemoteAppLocalMessage message) {
  // Nothing stays held on the other computer after the viewer ends.
  for (auto& [id, shown] : windows_) {
    if (shown && shown->input()) shown->input()->release();
  }
  closing_ = true;
  send(message);
  viewerLogger().notice("Viewer asked to stop sharing kind={}", {pub(message.kind)});
  QTimer::singleShot(kQuitGraceMilliseconds, this, [this] { services_.quit(); });
}

}  // namespace quandrel
