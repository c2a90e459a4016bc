#pragma once

#include <memory>

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "engine/video/remote_video_presentation.h"
#include "viewer/ui/remote_video_canvas.h"

namespace quandrel {

// Paints pictures with OpenGL: a BGRA picture as one texture, an NV12
// picture as a luma and an interleaved chroma texture converted to RGB in the
// fragment shader with the picture's colour matrix. Frames complete when the
// widget's frame has been swapped to the screen. Where the renderer tells
// what changed since the picture the textures hold, only that part is
// uploaded.
class RemoteVideoGlWidget final : public QOpenGLWidget, protected QOpenGLFunctions, public RemoteVideoCanvas {
public:
  explicit RemoteVideoGlWidget(QWidget* parent = nullptr);
  ~RemoteVideoGlWidget() override;

  void accept(RemoteVideoSurface::Draw draw, RemoteVideoSurface::Completion completion) override;
  std::shared_ptr<CanvasSurface> surface() const { return surface_; }

protected:
  void initializeGL() override;
  void paintGL() override;

private:
  bool drawPicture(const RemoteVideoPresentation::Paint& paint, int targetWidth, int targetHeight);
  // Where the shader did not build: the picture converted on the CPU and
  // drawn with QPainter, so the view still shows frames.
  bool paintConverted(const RemoteVideoPresentation::Paint& paint);
  bool upload(const platform::VideoPicture& picture);
  // Uploads `rect` of `picture` into textures that hold a picture of the
  // same size and format.
  bool uploadPart(const platform::VideoPicture& picture, const platform::PictureRect& rect);
  bool buildProgram();
  GLuint compile(GLenum kind, const char* source);
  void releaseTextures();

  std::shared_ptr<CanvasSurface> surface_;
  RemoteVideoPresentation presentation_;
  GLuint program_ = 0;
  bool usable_ = false;
  bool redGreenTextures_ = false;
  GLuint textures_[2] = {0, 0};
  // The picture whose planes the textures hold, so a repaint uploads nothing.
  std::shared_ptr<const platform::VideoPicture> uploaded_;
  // The pictures accepted since the last upload differ from `changeBase_`
  // only inside `pendingChange_` (none: not known); `lastAccepted_` is the
  // newest of them.
  std::shared_ptr<const platform::VideoPicture> changeBase_;
  std::optional<platform::PictureRect> pendingChange_;
  std::shared_ptr<const platform::VideoPicture> lastAccepted_;
  std::shared_ptr<const platform::VideoPicture> fallbackPicture_;
  QImage fallbackImage_;
};

}  // namespace quandrel
