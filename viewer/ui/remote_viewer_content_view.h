#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCursor>
#include <QRect>

#include "core/remote_view_frame.h"
#include "core/size.h"
#include "engine/video/remote_frame_decoder.h"
#include "engine/video/remote_video_renderer.h"
#include "engine/video/video_telemetry.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/records/remote_screen_scaling.h"
#include "runtime/bytes.h"
#include "runtime/main_queue.h"
#include "runtime/uuid.h"
#include "viewer/ui/remote_cursor_surface.h"
#include "viewer/ui/remote_video_view.h"

namespace quandrel {

// The content of the remote screen panel: the video view that draws a peer's
// screen, placed for the chosen scaling, and the choice of cursor over it.
//
// Frames of the current session (the session of the last displayed frame)
// are reported as drawn or failed; reports about any other session, or
// arriving after `reset()` and before the next displayed frame, are dropped.
// Every callback runs on the main queue. The cursor, first rule that applies:
// input-only → invisible; no session → the remote cursor (the arrow unless an
// image was applied); no client-cursor session → invisible; otherwise the
// remote cursor. GUI thread only.
class RemoteViewerContentView final : public RemoteCursorSurfaceView {
public:
  // `decoder` decodes frames on the video view's decode queue; without one
  // there is no renderer and every `display` fails. `mainQueue` must be the
  // GUI thread's queue; it and `telemetry` must outlive the view.
  RemoteViewerContentView(std::unique_ptr<RemoteFrameDecoder> decoder, MainQueue& mainQueue, VideoTelemetry& telemetry,
                          QWidget* parent = nullptr, std::optional<RemoteVideoView::Backend> backend = std::nullopt);
  ~RemoteViewerContentView() override;

  // Stores the scaling and the remote display's logical size (points) and
  // lays the picture out again, unless both are unchanged.
  void configurePresentation(RemoteScreenScaling scaling, std::optional<Size> logicalSize);
  // Shows one frame; its session becomes the current one and input-only
  // mode ends. Throws Error<RemoteViewError>{invalidFrame} without a renderer.
  void display(const RemoteViewFrame& frame, const Bytes& data);
  // The transparent input surface: the picture is hidden and nothing is
  // painted, and the cursor is invisible.
  void setInputOnly(bool inputOnly);
  // Forgets the session, the client cursor and the renderer's state and
  // picture. The picture's visibility is left as it is.
  void reset();
  // Switches the client cursor on for `session`, or off. A change of session
  // returns the remote cursor to the arrow.
  void setClientCursor(bool enabled, const std::optional<Uuid>& session);
  // Uses a received cursor image while the client cursor is on; ignored
  // otherwise and when the appearance yields no cursor.
  void setCursorAppearance(const RemoteCursorAppearance& appearance);

  QCursor surfaceCursor() const override;

  // Null without a renderer.
  RemoteVideoRenderer* renderer() const;
  // The widget that draws the picture (null without a renderer).
  QWidget* pictureWidget() const;
  // Shows or hides the picture.
  void setPictureVisible(bool visible);
  // Where the picture goes, in this view's coordinates.
  QRect targetRect() const;
  // Places the picture now.
  void layoutPicture();
  bool isInputOnly() const { return inputOnly_; }
  const std::optional<Uuid>& session() const { return session_; }

  std::function<void(const Uuid& session)> onReadyForDisplay;
  std::function<void(const RemoteViewFrame& frame)> onPresented;
  std::function<void(const RemoteViewFrame& frame, bool codecFailure)> onDecodeFailure;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void presented(const RemoteViewFrame& frame);
  void failed(const RemoteViewFrame& frame, bool codecFailure);

  MainQueue& mainQueue_;
  std::unique_ptr<RemoteVideoView> video_;
  // Held weakly by the renderer's callbacks: they do nothing once it is gone.
  std::shared_ptr<RemoteViewerContentView*> self_;
  std::optional<Uuid> session_;
  std::optional<Uuid> cursorSession_;
  bool inputOnly_ = false;
  QCursor remoteCursor_{Qt::ArrowCursor};
  RemoteScreenScaling screenScaling_ = RemoteScreenScaling::fit;
  std::optional<Size> logicalSize_;
};

}  // namespace quandrel
