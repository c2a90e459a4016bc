#include "viewer/ui/remote_video_view.h"

#include <cstdlib>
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

}  // namespace

bool RemoteVideoView::openGLAvailable() {
  QOpenGLContext context;
  return context.create();
}

bool RemoteVideoView::openGLAccelerated() {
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

std::unique_ptr<RemoteVideoView> RemoteVideoView::create(std::unique_ptr<RemoteFrameDecoder> decoder,
                                                         MainQueue& mainQueue, VideoTelemetry& telemetry,
                                                         QWidget* parent, std::optional<Backend> forced) {
  std::unique_ptr<RemoteVideoView> view(new RemoteVideoView());
  view->backend_ = forced.value_or(chooseBackend());
  view->decodeQueue_ = std::make_unique<SerialQueue>(RemoteVideoRenderer::kQueueLabel);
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

RemoteVideoView::~RemoteVideoView() {
  // The renderer goes first so that frames the widget still holds complete
  // into nothing; the queue joins last, after any step still running.
  renderer_.reset();
  delete widget_.data();
  decodeQueue_.reset();
}

}  // namespace quandrel
