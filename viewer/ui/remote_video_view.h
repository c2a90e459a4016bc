#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "engine/video/remote_frame_decoder.h"
#include "engine/video/remote_video_renderer.h"
#include "engine/video/video_telemetry.h"
#include "runtime/executor.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {

// One view of remote video: the widget that shows it (OpenGL where the
// graphics hardware draws it, else QPainter), the renderer that feeds it and the
// renderer's decode queue, whose thread starts with the first frame (a view
// made ahead of any stream costs no thread). Created and destroyed on the
// GUI thread; the
// widget belongs to `parent` (or to the caller when there is none) and this
// object deletes it when it goes first.
class RemoteVideoView {
public:
  enum class Backend { openGL, software };

  // Names the environment variable, a local setting, that forces the
  // software view ("software") or the OpenGL view where a context can be
  // made ("opengl").
  static constexpr const char* kBackendVariable = "QUANDREL_VIDEO_VIEW";

  // OpenGL when the graphics hardware draws it and the environment does not
  // ask otherwise; `forced` overrides both. The renderer records into
  // `telemetry`, which outlives the view.
  static std::unique_ptr<RemoteVideoView> create(std::unique_ptr<RemoteFrameDecoder> decoder, MainQueue& mainQueue,
                                                 VideoTelemetry& telemetry, QWidget* parent = nullptr,
                                                 std::optional<Backend> forced = std::nullopt);
  ~RemoteVideoView();
  RemoteVideoView(const RemoteVideoView&) = delete;
  RemoteVideoView& operator=(const RemoteVideoView&) = delete;

  QWidget* widget() const { return widget_; }
  Backend backend() const { return backend_; }
  RemoteVideoRenderer& renderer() const { return *renderer_; }

  // Whether an OpenGL context can be created on this display.
  static bool openGLAvailable();
  // Whether OpenGL on this display is drawn by the graphics hardware rather
  // than by a software rasteriser (Mesa's llvmpipe, softpipe or swrast),
  // which spends several cores on each full-screen frame that the QPainter
  // view draws with a fraction of one. OpenGL is loaded for the question
  // only where a render node of the graphics hardware can be opened, and
  // asked once per process. GUI thread.
  static bool openGLAccelerated();

private:
  // The decode queue: a SerialQueue made by the first `async`.
  class DecodeQueue final : public Executor {
  public:
    void async(std::function<void()> fn) override;
    bool isCurrent() const override;

  private:
    std::once_flag made_;
    std::unique_ptr<SerialQueue> queue_;
    std::atomic<SerialQueue*> running_{nullptr};
  };

  RemoteVideoView() = default;

  Backend backend_ = Backend::software;
  std::unique_ptr<DecodeQueue> decodeQueue_;
  QPointer<QWidget> widget_;
  std::shared_ptr<RemoteVideoRenderer> renderer_;
};

}  // namespace quandrel
