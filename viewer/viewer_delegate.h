#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "engine/sharedwindows/remote_app_pipe.h"
#include "engine/video/remote_frame_decoder.h"
#include "engine/video/video_telemetry.h"
#include "runtime/main_queue.h"
#include "viewer/shared_window.h"
#include "viewer/viewer_metadata.h"

class QMenuBar;
class QLabel;
class QAction;

namespace quandrel {

// The viewer's side of its pipe to the program: one local top-level window
// per remote window of its application, made, updated and closed as the
// program says, with the remote application's name and icon; what the
// person does to those windows goes back as messages (resize requests with
// their handshake, minimise and restore, focus, close and quit).
//
// Each window has a menu bar: the application's menu with Quit (Ctrl+Q,
// which never reaches the remote application) and an Edit menu whose
// commands reach the remote application as their Ctrl chords. Input in a
// window and its focus are the window's SharedWindowInput.
//
// A "resized" answer counts only for the window's pending request; a
// request unanswered after 3 s is abandoned and the window returns to the
// remote size. Closing a shared window or quitting asks the program to stop
// sharing; the viewer then ends within 3 s (at once when the program closes
// the pipe or says "stop").
//
// Threads: GUI thread only; the pipe delivers there.
class ViewerDelegate : public QObject {
public:
  static constexpr int kResizeDebounceMilliseconds = 33;
  static constexpr int kResizeTimeoutMilliseconds = 3000;
  static constexpr int kQuitGraceMilliseconds = 3000;
  static constexpr int kMaximumWindows = 32;

  struct Services {
    MainQueue& mainQueue;
    VideoTelemetry& telemetry;
    std::function<std::unique_ptr<RemoteFrameDecoder>()> makeDecoder;
    // Ends the process (the application's quit).
    std::function<void()> quit;
    // The words of the resize time-out, in the interface language.
    std::function<QString()> resizeTimeoutText;
  };

  ViewerDelegate(ViewerMetadata metadata, bool background, Services services);
  ~ViewerDelegate() override;

  // Starts pipe mode over `reader` and `writer` (standard input and output)
  // and sends "ready".
  void start(FileDescriptor reader, FileDescriptor writer);
  // The person asked to quit (the menu, Ctrl+Q).
  void quitRequested();
  // The Quit action (Ctrl+Q) every shared window carries, also in its
  // context menu.
  void setQuitAction(QAction* action) { quitAction_ = action; }

  // The Edit menu's commands, in menu order; each sends its chord to the
  // active shared window.
  const QList<QAction*>& editActions() const { return editActions_; }

  // Tests: the windows shown, by remote window number.
  const std::map<std::uint32_t, QPointer<SharedWindow>>& windows() const { return windows_; }
  void receive(const RemoteAppLocalMessage& message, const Bytes& payload);

private:
  void send(const RemoteAppLocalMessage& message);
  void showWindow(const RemoteApplicationWindow& window, bool focusNewWindow);
  void activate();
  void showStatus(const QString& text);
  void scheduleResize(std::uint32_t id);
  void sendResize(std::uint32_t id);
  void resizeTimedOut(std::uint32_t id, std::uint64_t sequence);
  void resized(const RemoteAppLocalMessage& message);
  void removeWindow(std::uint32_t id);
  void closedByPerson(std::uint32_t id);
  void requestSharingStop(RemoteAppLocalMessage message);
  void setIcon(const Bytes& png);
  void addEditCommand(const QString& title, QKeySequence shortcut, std::uint16_t key, std::uint64_t flags);
  void addMenuBar(SharedWindow& shown);
  // The application became active or stopped being active.
  void applicationStateChanged(Qt::ApplicationState state);
  SharedWindow* window(const std::optional<std::uint32_t>& id) const;
  QString title() const;

  ViewerMetadata metadata_;
  bool background_;
  Services services_;
  std::unique_ptr<RemoteAppPipe> connection_;
  std::map<std::uint32_t, QPointer<SharedWindow>> windows_;
  std::map<std::uint32_t, QTimer*> resizePending_;
  bool closing_ = false;
  bool syncKeyboardLayout_ = true;
  QPointer<QLabel> statusWindow_;
  QAction* quitAction_ = nullptr;
  QList<QAction*> editActions_;
  bool active_ = false;
};

}  // namespace quandrel
