#include "viewer/ui/remote_video_gl_widget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QOpenGLContext>

#include "engine/video/picture_change_log.h"
#include "engine/video/video_color_conversion.h"
#include "runtime/logger.h"
#include "viewer/ui/remote_video_software_widget.h"

namespace quandrel {

namespace {

const Logger& log() {
  static const Logger logger("video-pipeline");
  return logger;
}

constexpr GLuint kPositionAttribute = 0;
constexpr GLuint kCoordinateAttribute = 1;

// A four-vertex triangle strip; each vertex carries its clip-space position
// and its texture coordinate (top-left of the texture at the top left).
constexpr const char* kVertexShader = R"(
attribute vec2 position;
attribute vec2 coordinate;
varying vec2 uv;
void main() {
  uv = coordinate;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

// `image`: the luma plane or the BGRA picture (bytes uploaded as RGBA, so
// blue and red are swapped back here). `chroma`: interleaved Cb, Cr (red and
// green, or luminance and alpha where red-green textures are missing).
// `rows`: the colour matrix; each channel is one row dotted with (Y, Cb, Cr, 1).
constexpr const char* kFragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D image;
uniform sampler2D chroma;
uniform bool yuv;
uniform bool chromaInAlpha;
uniform vec4 rows[3];
varying vec2 uv;
void main() {
  if (yuv) {
    vec4 c = texture2D(chroma, uv);
    vec4 ycc = vec4(texture2D(image, uv).r, c.r, chromaInAlpha ? c.a : c.g, 1.0);
    gl_FragColor = vec4(clamp(vec3(dot(rows[0], ycc), dot(rows[1], ycc), dot(rows[2], ycc)), 0.0, 1.0), 1.0);
  } else {
    gl_FragColor = vec4(texture2D(image, uv).bgr, 1.0);
  }
}
)";

// Rows of one plane packed without padding, for an unpack alignment of 1.
std::vector<std::uint8_t> tightRows(const std::vector<std::uint8_t>& plane, std::size_t stride, std::size_t rowBytes,
                                    std::size_t rows) {
  std::vector<std::uint8_t> tight(rowBytes * rows);
  for (std::size_t row = 0; row < rows; ++row) {
    std::memcpy(tight.data() + row * rowBytes, plane.data() + row * stride, rowBytes);
  }
  return tight;
}

}  // namespace

RemoteVideoGlWidget::RemoteVideoGlWidget(QWidget* parent)
    : QOpenGLWidget(parent), surface_(std::make_shared<CanvasSurface>(this, this)) {
  connect(this, &QOpenGLWidget::frameSwapped, this, [this] { presentation_.paintFinished(); });
}

RemoteVideoGlWidget::~RemoteVideoGlWidget() {
  surface_->detach();
  makeCurrent();
  releaseTextures();
  if (program_ != 0 && QOpenGLContext::currentContext() != nullptr) glDeleteProgram(program_);
  doneCurrent();
}

void RemoteVideoGlWidget::accept(RemoteVideoSurface::Draw draw, RemoteVideoSurface::Completion completion) {
  if (draw.changed && draw.previous && draw.previous == lastAccepted_) {
    if (!changeBase_) {
      changeBase_ = draw.previous;
      pendingChange_ = draw.changed;
    } else if (pendingChange_) {
      pendingChange_ = unitedRect(*pendingChange_, *draw.changed);
    }
  } else {
    changeBase_.reset();
    pendingChange_.reset();
  }
  lastAccepted_ = draw.picture;
  presentation_.accept(std::move(draw), std::move(completion));
  update();
}

void RemoteVideoGlWidget::initializeGL() {
  initializeOpenGLFunctions();
  QOpenGLContext* context = QOpenGLContext::currentContext();
  redGreenTextures_ = context->format().majorVersion() >= 3 || context->hasExtension("GL_ARB_texture_rg") ||
                      context->hasExtension("GL_EXT_texture_rg");
  usable_ = buildProgram();
  glGenTextures(2, textures_);
  uploaded_.reset();
}

GLuint RemoteVideoGlWidget::compile(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  const bool es = QOpenGLContext::currentContext()->isOpenGLES();
  const char* sources[] = {es ? "#version 100\n" : "#version 120\n", source};
  glShaderSource(shader, 2, sources, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != 0) return shader;
  char text[1024] = {};
  glGetShaderInfoLog(shader, sizeof text, nullptr, text);
  log().error("Video view shader did not compile: {}", {pub(text)});
  glDeleteShader(shader);
  return 0;
}

bool RemoteVideoGlWidget::buildProgram() {
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  if (vertex == 0 || fragment == 0) return false;
  program_ = glCreateProgram();
  glAttachShader(program_, vertex);
  glAttachShader(program_, fragment);
  glBindAttribLocation(program_, kPositionAttribute, "position");
  glBindAttribLocation(program_, kCoordinateAttribute, "coordinate");
  glLinkProgram(program_);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked != 0) return true;
  char text[1024] = {};
  glGetProgramInfoLog(program_, sizeof text, nullptr, text);
  log().error("Video view shader did not link: {}", {pub(text)});
  return false;
}

void RemoteVideoGlWidget::releaseTextures() {
  if (textures_[0] != 0 && QOpenGLContext::currentContext() != nullptr) glDeleteTextures(2, textures_);
  textures_[0] = textures_[1] = 0;
  uploaded_.reset();
}

void RemoteVideoGlWidget::paintGL() {
  const int targetWidth = static_cast<int>(std::lround(width() * devicePixelRatioF()));
  const int targetHeight = static_cast<int>(std::lround(height() * devicePixelRatioF()));
  glViewport(0, 0, targetWidth, targetHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  auto paint = presentation_.beginPaint(targetWidth, targetHeight);
  if (!paint) return;
  const bool drawn = usable_ ? drawPicture(*paint, targetWidth, targetHeight) : paintConverted(*paint);
  if (!drawn) {
    glClear(GL_COLOR_BUFFER_BIT);
    presentation_.paintFailed();
  }
}

bool RemoteVideoGlWidget::paintConverted(const RemoteVideoPresentation::Paint& paint) {
  if (fallbackPicture_ != paint.picture) {
    fallbackImage_ = imageOfPicture(*paint.picture);
    fallbackPicture_ = paint.picture;
  }
  if (fallbackImage_.isNull()) return false;
  QPainter painter(this);
  paintPicture(painter, fallbackImage_, paint, devicePixelRatioF());
  return true;
}

bool RemoteVideoGlWidget::upload(const platform::VideoPicture& picture) {
  const auto width = static_cast<std::size_t>(picture.width);
  const auto height = static_cast<std::size_t>(picture.height);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, textures_[0]);
  if (picture.format == platform::VideoPicture::Format::bgra) {
    auto pixels = tightRows(picture.luma, picture.lumaStride, width * 4, height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return glGetError() == GL_NO_ERROR;
  }
  const GLenum lumaFormat = redGreenTextures_ ? GL_RED : GL_LUMINANCE;
  const GLint lumaInternal = redGreenTextures_ ? GL_R8 : GL_LUMINANCE;
  auto luma = tightRows(picture.luma, picture.lumaStride, width, height);
  glTexImage2D(GL_TEXTURE_2D, 0, lumaInternal, picture.width, picture.height, 0, lumaFormat, GL_UNSIGNED_BYTE,
               luma.data());
  const std::size_t chromaWidth = (width + 1) / 2;
  const std::size_t chromaHeight = (height + 1) / 2;
  const GLenum chromaFormat = redGreenTextures_ ? GL_RG : GL_LUMINANCE_ALPHA;
  const GLint chromaInternal = redGreenTextures_ ? GL_RG8 : GL_LUMINANCE_ALPHA;
  auto chroma = tightRows(picture.chroma, picture.chromaStride, chromaWidth * 2, chromaHeight);
  glBindTexture(GL_TEXTURE_2D, textures_[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, chromaInternal, static_cast<GLsizei>(chromaWidth), static_cast<GLsizei>(chromaHeight),
               0, chromaFormat, GL_UNSIGNED_BYTE, chroma.data());
  return glGetError() == GL_NO_ERROR;
}

bool RemoteVideoGlWidget::uploadPart(const platform::VideoPicture& picture, const platform::PictureRect& changed) {
  // Whole chroma samples, inside the picture.
  const int x = std::clamp(changed.x, 0, picture.width) & ~1;
  const int y = std::clamp(changed.y, 0, picture.height) & ~1;
  const int right = std::clamp(changed.x + changed.width, x, picture.width);
  const int bottom = std::clamp(changed.y + changed.height, y, picture.height);
  if (right <= x || bottom <= y) return true;
  const auto width = static_cast<std::size_t>(right - x);
  const auto height = static_cast<std::size_t>(bottom - y);
  const auto rows = [](const std::vector<std::uint8_t>& plane, std::size_t stride, std::size_t offset,
                       std::size_t rowBytes, std::size_t count) {
    std::vector<std::uint8_t> tight(rowBytes * count);
    for (std::size_t row = 0; row < count; ++row) {
      std::memcpy(tight.data() + row * rowBytes, plane.data() + offset + row * stride, rowBytes);
    }
    return tight;
  };
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, textures_[0]);
  if (picture.format == platform::VideoPicture::Format::bgra) {
    auto pixels = rows(picture.luma, picture.lumaStride, static_cast<std::size_t>(y) * picture.lumaStride + x * 4u,
                       width * 4, height);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels.data());
    return glGetError() == GL_NO_ERROR;
  }
  const GLenum lumaFormat = redGreenTextures_ ? GL_RED : GL_LUMINANCE;
  auto luma = rows(picture.luma, picture.lumaStride, static_cast<std::size_t>(y) * picture.lumaStride + x, width,
                   height);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, static_cast<GLsizei>(width), static_cast<GLsizei>(height), lumaFormat,
                  GL_UNSIGNED_BYTE, luma.data());
  const std::size_t chromaWidth = (width + 1) / 2;
  const std::size_t chromaHeight = (static_cast<std::size_t>(bottom) + 1) / 2 - static_cast<std::size_t>(y) / 2;
  const GLenum chromaFormat = redGreenTextures_ ? GL_RG : GL_LUMINANCE_ALPHA;
  auto chroma = rows(picture.chroma, picture.chromaStride, static_cast<std::size_t>(y / 2) * picture.chromaStride + x,
                     chromaWidth * 2, chromaHeight);
  glBindTexture(GL_TEXTURE_2D, textures_[1]);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x / 2, y / 2, static_cast<GLsizei>(chromaWidth), static_cast<GLsizei>(chromaHeight),
                  chromaFormat, GL_UNSIGNED_BYTE, chroma.data());
  return glGetError() == GL_NO_ERROR;
}

bool RemoteVideoGlWidget::drawPicture(const RemoteVideoPresentation::Paint& paint, int targetWidth, int targetHeight) {
  if (!usable_ || targetWidth <= 0 || targetHeight <= 0) return false;
  const platform::VideoPicture& picture = *paint.picture;
  std::optional<VideoColorConversion> conversion;
  if (picture.format == platform::VideoPicture::Format::nv12) {
    conversion = VideoColorConversion::forPicture(picture);
    if (!conversion) return false;  // NV12 without a known matrix cannot be converted
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  if (uploaded_ != paint.picture) {
    const bool part = changeBase_ && pendingChange_ && uploaded_ == changeBase_ && paint.picture == lastAccepted_ &&
                      uploaded_->format == picture.format && uploaded_->width == picture.width &&
                      uploaded_->height == picture.height;
    uploaded_.reset();
    changeBase_.reset();
    const bool done = part ? uploadPart(picture, *pendingChange_) : upload(picture);
    pendingChange_.reset();
    if (!done) return false;
    uploaded_ = paint.picture;
  }
  const GLint lumaFilter = paint.plan.nearestFilter ? GL_NEAREST : GL_LINEAR;
  for (int plane = 0; plane < 2; ++plane) {
    glActiveTexture(GL_TEXTURE0 + plane);
    glBindTexture(GL_TEXTURE_2D, textures_[conversion ? plane : 0]);
    const GLint filter = plane == 0 ? lumaFilter : (conversion ? GL_LINEAR : lumaFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  const GeometryRect& v = paint.plan.viewport;
  const float left = static_cast<float>(v.x / targetWidth * 2 - 1);
  const float right = static_cast<float>((v.x + v.width) / targetWidth * 2 - 1);
  const float top = static_cast<float>(1 - v.y / targetHeight * 2);
  const float bottom = static_cast<float>(1 - (v.y + v.height) / targetHeight * 2);
  const RemoteFrameContentRect& r = paint.plan.region;
  const auto u0 = static_cast<float>(r.x), u1 = static_cast<float>(r.x + r.width);
  const auto v0 = static_cast<float>(r.y), v1 = static_cast<float>(r.y + r.height);
  const std::array<GLfloat, 8> positions{left, top, left, bottom, right, top, right, bottom};
  const std::array<GLfloat, 8> coordinates{u0, v0, u0, v1, u1, v0, u1, v1};

  glUseProgram(program_);
  glUniform1i(glGetUniformLocation(program_, "image"), 0);
  glUniform1i(glGetUniformLocation(program_, "chroma"), 1);
  glUniform1i(glGetUniformLocation(program_, "yuv"), conversion ? 1 : 0);
  glUniform1i(glGetUniformLocation(program_, "chromaInAlpha"), redGreenTextures_ ? 0 : 1);
  const std::array<float, 12> rows = conversion ? conversion->packed() : std::array<float, 12>{};
  glUniform4fv(glGetUniformLocation(program_, "rows"), 3, rows.data());
  // Vertices from client memory: no buffer object is kept for four vertices.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(kPositionAttribute);
  glEnableVertexAttribArray(kCoordinateAttribute);
  glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, positions.data());
  glVertexAttribPointer(kCoordinateAttribute, 2, GL_FLOAT, GL_FALSE, 0, coordinates.data());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(kPositionAttribute);
  glDisableVertexAttribArray(kCoordinateAttribute);
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace quandrel
