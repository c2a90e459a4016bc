#include "viewer/ui/remote_video_view.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "runtime/clock.h"
#include "runtime/logger.h"
#include "viewer/ui/remote_video_gl_widget.h"
#include "viewer/ui/remote_video_software_widget.h"

namespace quandrel {

namespace {

RemoteVideoView::Backend chooseBackend() {
  const char* asked = std::getenv(RemoteVideoView::kBackendVariable);
  const std::string_view choice = asked != nullptr ? asked : "";
  if (choice == "software") return RemoteVideoView::Backend::software;
  const bool openGL = choice == "opengl" ? RemoteVideoView::openGLAvailable() : RemoteVideoView::openGLAccelerated();
  return openGL ? RemoteVideoView::Backend::openGL : RemoteVideoView::Backend::software;
}

// Whether this process may open a render node of the graphics hardware
// (/dev/dri/renderD*). Without one, OpenGL could only be drawn by a software
// rasteriser: that is known without loading OpenGL, whose software drivers
// start a thread per core as they load.
bool renderNodeReachable() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

bool probeOpenGLAccelerated() {
  if (!renderNodeReachable()) return false;
  QOpenGLContext context;
  if (!context.create()) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) return false;
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  const std::string renderer = name != nullptr ? name : "";
  context.doneCurrent();
  static const Logger logger("video-pipeline");
  logger.info("OpenGL renderer: {}", {pub(renderer)});
  for (const std::string_view software : {"llvmpipe", "softpipe", "swrast"}) {
    if (renderer.find(software) != std::string::npos) return false;
  }
  return !renderer.empty();
}

}  // namespace

bool RemoteVideoView::openGLAvailable() {
  QOpenGLContext context;
  return context.create();
}

bool RemoteVideoView::openGLAccelerated() {
  // Asked once per process: the answer holds for the display it runs on.
  static const bool accelerated = probeOpenGLAccelerated();
  return accelerated;
}

std::unique_ptr<RemoteVideoView> RemoteVideoView::create(std::unique_ptr<RemoteFrameDecoder> decoder,
                                                         MainQueue& mainQueue, VideoTelemetry& telemetry,
                                                         QWidget* parent, std::optional<Backend> forced) {
  std::unique_ptr<RemoteVideoView> view(new RemoteVideoView());
  view->backend_ = forced.value_or(chooseBackend());
  view->decodeQueue_ = std::make_unique<DecodeQueue>();
  std::shared_ptr<RemoteVideoSurface> surface;
  if (view->backend_ == Backend::openGL) {
    auto* widget = new RemoteVideoGlWidget(parent);
    surface = widget->surface();
    view->widget_ = widget;
  } else {
    auto* widget = new RemoteVideoSoftwareWidget(parent);
    surface = widget->surface();
    view->widget_ = widget;
  }
  static const Logger logger("video-pipeline");
  logger.info("Remote video view uses {}", {pub(view->backend_ == Backend::openGL ? "OpenGL" : "software")});
  view->renderer_ = RemoteVideoRenderer::make(std::move(decoder), std::move(surface), *view->decodeQueue_, mainQueue,
                                              uptimeNow, telemetry);
  return view;
}

void RemoteVideoView::DecodeQueue::async(std::function<void()> fn) {
  std::call_once(made_, [this] {
    queue_ = std::make_unique<SerialQueue>(RemoteVideoRenderer::kQueueLabel);
    running_.store(queue_.get(), std::memory_order_release);
  });
  queue_->async(std::move(fn));
}

bool RemoteVideoView::DecodeQueue::isCurrent() const {
  const SerialQueue* queue = running_.load(std::memory_order_acquire);
  return queue != nullptr && queue->isCurrent();
}

RemoteVideoView::~RemoteVideoView() {
  // The renderer goes first so that frames the widget still holds complete
  // into nothing; the queue joins last, after any step still running.
  renderer_.reset();
  delete widget_.data();
  decodeQueue_.reset();
}

}  // namespace quandrel
