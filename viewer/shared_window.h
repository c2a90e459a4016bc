#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engine/sharedwindows/remote_app_local_message.h"
#include "engine/sharedwindows/remote_window_resize_state.h"
#include "viewer/shared_window_input.h"
#include "viewer/ui/remote_cursor_surface.h"
#include "viewer/ui/remote_video_view.h"

class QMenuBar;

namespace quandrel {

// One remote window shown as a top-level window of the viewer: the video
// view that draws its frames, the window's resize bookkeeping, and reports
// of what the person does to it (resize, close, minimise, focus) to its
// owner. A picture that reaches beyond the remote window (a long menu of
// it) is shown whole: for as long as it does, a borderless popup over the
// window shows the whole picture, its window part where the window's
// content is. GUI thread only.
class SharedWindow : public RemoteCursorSurfaceView {
public:
  struct Reports {
    // The person changed the window's size (not the program).
    std::function<void()> resized;
    // The person closed it.
    std::function<void()> closed;
    // Minimised (true) or restored (false).
    std::function<void(bool minimized)> minimized;
    // Became (true) or stopped being (false) the active window.
    std::function<void(bool active)> activated;
    // A frame was drawn (with its diagnostic probe, when one was attached
    // and still in time), or could not be decoded or drawn.
    std::function<void(const RemoteViewFrame& frame, const std::optional<SharedWindowPresentationProbe>& probe)>
        presented;
    std::function<void(const RemoteViewFrame& frame, bool codecFailure)> failed;
  };

  // `mainQueue` carries the renderer's failure reports to the GUI thread;
  // `makeReachView` makes the popup's view (none: a picture beyond the
  // window is cut at its edges).
  SharedWindow(RemoteApplicationWindow descriptor, std::unique_ptr<RemoteVideoView> video, Reports reports,
               MainQueue& mainQueue, std::function<std::unique_ptr<RemoteVideoView>()> makeReachView = nullptr);
  ~SharedWindow() override;

  const RemoteApplicationWindow& descriptor() const { return descriptor_; }
  void setDescriptor(RemoteApplicationWindow descriptor) { descriptor_ = std::move(descriptor); }
  RemoteWindowResizeState& resizeState() { return resizeState_; }
  RemoteVideoView& video() { return *video_; }

  // Shows one frame of the remote window. While the program's diagnostics
  // run (`diagnosticUntil`, uptime seconds, still ahead), the frame carries
  // a presentation probe of `diagnosticGeneration`.
  void display(const RemoteViewFrame& frame, Bytes data, const std::optional<Uuid>& diagnosticGeneration = std::nullopt,
               std::optional<double> diagnosticUntil = std::nullopt);
  // Whether a frame has been shown (the first one asks for the focus).
  bool displayed() const { return displayed_; }
  // Gives the window the size the remote window has (fitted to the screen);
  // not reported as the person's resize.
  void applyRemoteSize();
  // Closes it without reporting a close by the person.
  void closeQuietly();
  // Puts the window in the middle of its screen's free area.
  void centre();
  // Shows `appearance`, the remote application's pointer shape, while the
  // pointer is over the picture (the rest of the window keeps the desktop's
  // pointer); one that gives no cursor (invalid, or an image that does not
  // decode) changes nothing.
  void setRemoteCursor(const RemoteCursorAppearance& appearance);
  // The shape shown over the picture.
  QCursor remoteCursor() const { return video_->widget()->cursor(); }
  // The size of the picture's area in points (the window without its menu
  // bar).
  QSize contentSize() const;
  // Puts `menuBar` above the picture; the window grows by its height.
  void setMenuBar(QMenuBar* menuBar);
  // Where the remote content lies in the picture's widget: the last frame's
  // content (the remote window's size before the first one) fitted with its
  // aspect kept, centred, on whole device pixels.
  GeometryRect contentRect() const;
  // Where the pointer counts, in the picture's widget coordinates: the
  // content, and the popup's area while it shows.
  GeometryRect reach() const;
  // The popup that shows a picture reaching beyond the window; none while
  // the picture fits.
  QWidget* reachPopup() const { return reachPopup_.get(); }
  // The window's input; set once by its owner.
  void setInput(SharedWindowInput* input) { input_ = input; }
  SharedWindowInput* input() const { return input_; }

protected:
  SharedWindowGeometry presentedGeometry(const RemoteViewFrame& frame) const;
  // Shows `frame` whole in the popup (made at its first use) when its
  // picture reaches beyond the content; hides the popup otherwise.
  void showReach(const RemoteViewFrame& frame, const Bytes& data);
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  RemoteApplicationWindow descriptor_;
  std::unique_ptr<RemoteVideoView> video_;
  Reports reports_;
  RemoteWindowResizeState resizeState_;
  QPointer<QMenuBar> menuBar_;
  QPointer<SharedWindowInput> input_;
  // The content size of the last frame, in remote pixels.
  double contentWidth_ = 0;
  double contentHeight_ = 0;
  bool displayed_ = false;
  bool applyingRemoteSize_ = false;
  bool closingQuietly_ = false;
  std::function<std::unique_ptr<RemoteVideoView>()> makeReachView_;
  std::unique_ptr<QWidget> reachPopup_;
  std::unique_ptr<RemoteVideoView> reachVideo_;
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

}  // namespace quandrel
