#include "platform/linux/xcb/shm_image_reader.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstring>

namespace quandrel::platform {

namespace {

constexpr std::uint32_t kAllPlanes = 0xFFFFFFFFu;
constexpr std::size_t kZPixmapBytesPerPixel = 4;

XcbError unsupportedDepth() { return XcbError{.kind = XcbError::Kind::protocol, .code = 0}; }

bool supportedDepth(std::uint8_t depth) { return depth == 24 || depth == 32; }

// Copies packed rows of `width` pixels into rows `targetStride` bytes apart,
// opaque.
void copyRows(const std::uint8_t* from, std::size_t width, std::size_t height, std::uint8_t* target,
              std::size_t targetStride) {
  const std::size_t rowBytes = width * kZPixmapBytesPerPixel;
  if (targetStride == rowBytes) return copyOpaque(from, target, width * height);
  for (std::size_t row = 0; row < height; ++row) copyOpaque(from + row * rowBytes, target + row * targetStride, width);
}

}  // namespace

void copyOpaque(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  // One pass over the picture: each pixel is read, made opaque and written
  // (vector loads and stores once compiled), rather than a copy followed by
  // a second pass over the copy.
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, from + i * kZPixmapBytesPerPixel, sizeof pixel);
    pixel |= 0xFF000000u;
    std::memcpy(to + i * kZPixmapBytesPerPixel, &pixel, sizeof pixel);
  }
}

ShmImageReader::ShmImageReader(std::shared_ptr<XcbLink> link) : link_(std::move(link)) {
  const auto* shm = link_->extension(&xcb_shm_id);
  if (shm == nullptr || shm->present == 0) return;
  auto version = link_->reply(xcb_shm_query_version(link_->get()), xcb_shm_query_version_reply);
  useShm_ = version.has_value();
}

ShmImageReader::~ShmImageReader() { releaseSegment(); }

std::expected<DrawablePixels, XcbError> ShmImageReader::read(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                                            std::uint16_t width, std::uint16_t height) {
  DrawablePixels pixels{.width = width,
                        .height = height,
                        .bytes = std::vector<std::uint8_t>(std::size_t{width} * height * kZPixmapBytesPerPixel)};
  auto done = readInto(drawable, x, y, width, height, pixels.bytes.data(), std::size_t{width} * kZPixmapBytesPerPixel);
  if (!done) return std::unexpected(done.error());
  return pixels;
}

std::expected<void, XcbError> ShmImageReader::readInto(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                                       std::uint16_t width, std::uint16_t height, std::uint8_t* target,
                                                       std::size_t targetStride,
                                                       const std::function<void()>& alsoSend) {
  if (useShm_ && ensureSegment(std::size_t{width} * height * kZPixmapBytesPerPixel)) {
    return readShared(drawable, x, y, width, height, target, targetStride, alsoSend);
  }
  return readPlain(drawable, x, y, width, height, target, targetStride, alsoSend);
}

bool ShmImageReader::ensureSegment(std::size_t bytes) {
  if (bytes <= size_ && memory_ != nullptr) return true;
  releaseSegment();
  shmId_ = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmId_ < 0) {
    useShm_ = false;
    return false;
  }
  void* attached = ::shmat(shmId_, nullptr, 0);
  if (attached == reinterpret_cast<void*>(-1)) {
    ::shmctl(shmId_, IPC_RMID, nullptr);
    shmId_ = -1;
    useShm_ = false;
    return false;
  }
  memory_ = static_cast<std::uint8_t*>(attached);
  size_ = bytes;
  segment_ = xcb_generate_id(link_->get());
  const bool attachedByServer =
      link_->check(xcb_shm_attach_checked(link_->get(), segment_, static_cast<std::uint32_t>(shmId_), 0)).has_value();
  // Once the server holds it (or failed to), nobody else needs the id: the
  // segment goes away with its last attachment.
  ::shmctl(shmId_, IPC_RMID, nullptr);
  if (!attachedByServer) {
    // A server on another machine, or one that refuses this segment.
    segment_ = 0;
    releaseSegment();
    useShm_ = false;
    return false;
  }
  return true;
}

void ShmImageReader::releaseSegment() {
  if (segment_ != 0) {
    xcb_shm_detach(link_->get(), segment_);
    (void)link_->flush();
    segment_ = 0;
  }
  if (memory_ != nullptr) ::shmdt(memory_);
  if (shmId_ >= 0) ::shmctl(shmId_, IPC_RMID, nullptr);
  memory_ = nullptr;
  shmId_ = -1;
  size_ = 0;
}

std::expected<void, XcbError> ShmImageReader::readShared(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                                         std::uint16_t width, std::uint16_t height,
                                                         std::uint8_t* target, std::size_t targetStride,
                                                         const std::function<void()>& alsoSend) {
  const auto cookie = xcb_shm_get_image(link_->get(), drawable, x, y, width, height, kAllPlanes,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
  if (alsoSend) alsoSend();
  auto reply = link_->reply(cookie, xcb_shm_get_image_reply);
  if (!reply) return std::unexpected(reply.error());
  if (!supportedDepth((*reply)->depth)) return std::unexpected(unsupportedDepth());
  if ((*reply)->size < std::size_t{width} * height * kZPixmapBytesPerPixel) {
    return std::unexpected(unsupportedDepth());
  }
  copyRows(memory_, width, height, target, targetStride);
  return {};
}

std::expected<void, XcbError> ShmImageReader::readPlain(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                                        std::uint16_t width, std::uint16_t height, std::uint8_t* target,
                                                        std::size_t targetStride,
                                                        const std::function<void()>& alsoSend) {
  const auto cookie = xcb_get_image(link_->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, kAllPlanes);
  if (alsoSend) alsoSend();
  auto reply = link_->reply(cookie, xcb_get_image_reply);
  if (!reply) return std::unexpected(reply.error());
  if (!supportedDepth((*reply)->depth)) return std::unexpected(unsupportedDepth());
  const int length = xcb_get_image_data_length(reply->get());
  if (length < 0 || static_cast<std::size_t>(length) < std::size_t{width} * height * kZPixmapBytesPerPixel) {
    return std::unexpected(unsupportedDepth());
  }
  copyRows(xcb_get_image_data(reply->get()), width, height, target, targetStride);
  return {};
}

}  // namespace quandrel::platform
