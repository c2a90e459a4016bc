#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/remote_view_frame.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/records/remote_screen_scaling.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// The size in points of a peer's display, as its frames are fitted.
struct RemoteLogicalSize {
  double width = 0;
  double height = 0;

  friend bool operator==(const RemoteLogicalSize&, const RemoteLogicalSize&) = default;
};

// Why a remote screen presentation ends.
enum class RemoteScreenExitReason : std::uint8_t { user, presentationTimeout, unavailableSurface };

// The full-screen presentation of a paired machine's screen: the port the
// viewing side drives and the remote screen window (viewer/ui) implements.
// Its drivers hold it weakly and call it on the main queue only. Every
// callback is delivered on the main queue and may be left unset.
class RemoteViewerPresentation {
public:
  virtual ~RemoteViewerPresentation() = default;

  // Hands one received frame to the presentation; true when it was accepted
  // for display. The presentation becomes visible with the first frame of a
  // session that was really drawn.
  virtual bool show(const RemoteViewFrame& frame, const Bytes& data) = 0;
  // Hides the presentation, keeping its last picture as the peer's preview
  // and giving the system cursor back.
  virtual void hide() = 0;
  // A transparent input surface without a picture, while a peer is
  // controlled without its screen.
  virtual void showInputOnly() = 0;
  // Chooses the local display (global coordinates) the presentation covers.
  virtual void setPresentationDisplay(const DisplayPacket& display) = 0;
  // Prepares the presentation for `peer`; with `displayCachedImage` the
  // cached preview of that peer is shown while the live view starts.
  virtual void preparePreview(const Uuid& peer, bool displayCachedImage) = 0;
  // Drops the cached preview of `peer`.
  virtual void discardPreview(const Uuid& peer) = 0;
  // The refresh rate in hertz of the display chosen for the presentation.
  virtual double presentationRefreshRate() const = 0;

  // The client-cursor mode: whether the remote cursor is drawn locally, and
  // for which session.
  virtual void setClientCursor(bool enabled, const std::optional<Uuid>& session) = 0;
  // A remote cursor image for `session`; ignored for another session.
  virtual void setCursorAppearance(const RemoteCursorAppearance& appearance, const Uuid& session) = 0;

  // How remote frames are fitted: the peer's scaling and, when known, the
  // logical size of its display. A presentation that always fits its frames
  // may ignore it.
  virtual void configurePresentation(RemoteScreenScaling, const std::optional<RemoteLogicalSize>&) {}

  // The view session whose first frame has been drawn, if any.
  virtual std::optional<Uuid> presentedSession() const = 0;

  // Any thread: Escape was pressed while the keyboard is held for a peer, so
  // the presentation's own window cannot see it. When a picture is presented,
  // or frames are being drawn for it, it takes the key as its own Escape
  // (onCloseRequested with `user`, on the main queue) and answers true: the
  // key is then kept from the peer. False otherwise, and for a presentation
  // without that ability.
  virtual bool takeEscapeFromAnyThread() { return false; }

  // Hands a frame straight to the presentation's renderer from any thread,
  // without a turn of the main queue: what `show` does for a frame of the
  // session whose first frame was presented, while the presentation still
  // shows it. It takes such a frame (true) and refuses every other one
  // (false, nothing done), which then goes to `show` on the main queue. The
  // caller keeps the order: while a frame waits for `show`, none goes here.
  using DirectFrames = std::function<bool(const RemoteViewFrame& frame, const Bytes& data)>;
  // The presentation's DirectFrames, which holds nothing of the
  // presentation that must go on the main queue; empty where every frame
  // goes to `show`. Main queue.
  virtual DirectFrames directFrames() { return {}; }

  // Every frame shown.
  std::function<void(const RemoteViewFrame& frame)> onPresented;
  // A frame that could not be decoded; `codecFailure` when the codec failed.
  std::function<void(const RemoteViewFrame& frame, bool codecFailure)> onDecodeFailure;
  // The system cursor started (true) or stopped being shown over the presentation.
  std::function<void(bool shown)> onSystemCursorPresentationChanged;
  // The presentation must end, for `reason`.
  std::function<void(RemoteScreenExitReason reason)> onCloseRequested;
};

}  // namespace quandrel
