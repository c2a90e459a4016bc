#include "engine/video/window_layer_compositor.h"

#include <algorithm>
#include <cstring>

namespace quandrel {

namespace {

constexpr std::int64_t kBytesPerPixel = 4;

// Source-over of one premultiplied pixel.
void blend(const std::uint8_t* from, std::uint8_t* to) {
  const unsigned keep = 255u - from[3];
  for (int channel = 0; channel < 4; ++channel) {
    to[channel] = static_cast<std::uint8_t>(std::min(255u, from[channel] + (to[channel] * keep + 127u) / 255u));
  }
}

void drawLayer(const WindowLayerCompositor::Layer& layer, std::uint8_t* target, std::int64_t targetWidth,
               std::int64_t targetHeight) {
  const auto& source = layer.buffer;
  const std::int64_t width = layer.width.value_or(source.width);
  const std::int64_t height = layer.height.value_or(source.height);
  if (width <= 0 || height <= 0) return;
  const std::int64_t firstRow = std::max<std::int64_t>(0, -layer.y);
  const std::int64_t lastRow = std::min(height, targetHeight - layer.y);
  const std::int64_t firstColumn = std::max<std::int64_t>(0, -layer.x);
  const std::int64_t lastColumn = std::min(width, targetWidth - layer.x);
  for (std::int64_t row = firstRow; row < lastRow; ++row) {
    const std::int64_t sy = row * source.height / height;
    const std::uint8_t* from = source.pixels->data() + sy * source.stride;
    std::uint8_t* to = target + ((layer.y + row) * targetWidth + layer.x) * kBytesPerPixel;
    for (std::int64_t column = firstColumn; column < lastColumn; ++column) {
      blend(from + (column * source.width / width) * kBytesPerPixel, to + column * kBytesPerPixel);
    }
  }
}

}  // namespace

std::shared_ptr<std::vector<std::uint8_t>> WindowLayerCompositor::takeBuffer(std::int64_t width, std::int64_t height) {
  if (width != width_ || height != height_) {
    // Buffers of the old size stay with whoever holds them and are never
    // handed out again.
    pool_.clear();
    width_ = width;
    height_ = height;
  }
  for (auto& buffer : pool_) {
    if (buffer.use_count() == 1) return buffer;
  }
  if (pool_.size() >= kPoolLimit) return nullptr;
  pool_.push_back(
      std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width * height * kBytesPerPixel)));
  return pool_.back();
}

std::optional<platform::ScreenFrame> WindowLayerCompositor::render(const platform::ScreenFrame& root,
                                                                   const std::vector<Layer>& layers,
                                                                   std::optional<Canvas> canvas) {
  if (layers.empty()) return root;
  if (!root.isValid()) return std::nullopt;
  for (const auto& layer : layers) {
    if (!layer.buffer.isValid()) return std::nullopt;
  }
  const Canvas area = canvas.value_or(Canvas{root.width, root.height, 0, 0});
  if (area.rootX < 0 || area.rootY < 0 || area.rootX + root.width > area.width ||
      area.rootY + root.height > area.height) {
    return std::nullopt;
  }
  auto buffer = takeBuffer(area.width, area.height);
  if (!buffer) return std::nullopt;
  if (canvas) {
    for (std::size_t i = 0; i < buffer->size(); i += kBytesPerPixel) {
      (*buffer)[i] = (*buffer)[i + 1] = (*buffer)[i + 2] = 0;
      (*buffer)[i + 3] = 255;
    }
  }
  const std::size_t row = static_cast<std::size_t>(root.width * kBytesPerPixel);
  for (std::int64_t y = 0; y < root.height; ++y) {
    std::memcpy(buffer->data() + ((area.rootY + y) * area.width + area.rootX) * kBytesPerPixel,
                root.pixels->data() + y * root.stride, row);
  }
  for (auto layer : layers) {
    layer.x += area.rootX;
    layer.y += area.rootY;
    drawLayer(layer, buffer->data(), area.width, area.height);
  }
  platform::ScreenFrame composed = root;
  composed.width = area.width;
  composed.height = area.height;
  composed.stride = area.width * kBytesPerPixel;
  composed.pixels = buffer;
  composed.contentRect.x += static_cast<double>(area.rootX);
  composed.contentRect.y += static_cast<double>(area.rootY);
  return composed;
}

}  // namespace quandrel
