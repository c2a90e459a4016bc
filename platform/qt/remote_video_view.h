#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "engine/video/remote_frame_decoder.h"
#include "engine/video/remote_video_renderer.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel::platform {

// One view of remote video: the widget that shows it (OpenGL, or QPainter
// where OpenGL is unavailable), the renderer that feeds it and the
// renderer's decode queue. Created and destroyed on the GUI thread; the
// widget belongs to `parent` (or to the caller when there is none) and this
// object deletes it when it goes first.
class RemoteVideoView {
public:
  enum class Backend { openGL, software };

  // Names the environment variable that forces the software view ("software").
  static constexpr const char* kBackendVariable = "QUANDREL_VIDEO_VIEW";

  // OpenGL when a context can be made here and the environment does not ask
  // for the software view; `forced` overrides both.
  static std::unique_ptr<RemoteVideoView> create(std::unique_ptr<RemoteFrameDecoder> decoder, MainQueue& mainQueue,
                                                 QWidget* parent = nullptr,
                                                 std::optional<Backend> forced = std::nullopt);
  ~RemoteVideoView();
  RemoteVideoView(const RemoteVideoView&) = delete;
  RemoteVideoView& operator=(const RemoteVideoView&) = delete;

  QWidget* widget() const { return widget_; }
  Backend backend() const { return backend_; }
  RemoteVideoRenderer& renderer() const { return *renderer_; }

  // Whether an OpenGL context can be created on this display.
  static bool openGLAvailable();

private:
  RemoteVideoView() = default;

  Backend backend_ = Backend::software;
  std::unique_ptr<SerialQueue> decodeQueue_;
  QPointer<QWidget> widget_;
  std::shared_ptr<RemoteVideoRenderer> renderer_;
};

}  // namespace quandrel::platform
