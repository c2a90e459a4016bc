#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"

namespace quandrel {

// Paints child-window pictures over a window's own picture, so that a viewer
// receives one picture per frame. It knows nothing of windows: only of BGRA
// pictures and where to draw them.
//
// Output pictures come from a pool of at most three buffers of the root's
// size; a buffer returns to the pool when the last frame holding it goes.
// With three still held a frame is dropped instead of allocating more.
//
// Threads: one `render` at a time (the caller's capture queue); no lock.
class WindowLayerCompositor {
public:
  // One child picture: drawn with its top-left corner at (`x`, `y`) pixels
  // of the root (y down), stretched to `width` x `height` when given.
  struct Layer {
    platform::ScreenFrame buffer;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
  };

  // A picture larger than the root, for layers that reach beyond its edges:
  // `width` x `height` pixels with the root's top-left corner at
  // (`rootX`, `rootY`); opaque black where neither the root nor a layer is.
  struct Canvas {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t rootX = 0;
    std::int64_t rootY = 0;
  };

  static constexpr std::size_t kPoolLimit = 3;

  // `root` with `layers` drawn over it in order (premultiplied source-over,
  // nearest-neighbour sampling, cut at the root's edges, or at the canvas's
  // when one is given: layer places stay relative to the root, and the
  // root's content rectangle moves with it); `root` itself when there are
  // no layers. None when a picture is not a valid BGRA picture, the canvas
  // does not hold the root, or every pool buffer is still held.
  std::optional<platform::ScreenFrame> render(const platform::ScreenFrame& root, const std::vector<Layer>& layers,
                                              std::optional<Canvas> canvas = std::nullopt);

private:
  std::shared_ptr<std::vector<std::uint8_t>> takeBuffer(std::int64_t width, std::int64_t height);

  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> pool_;
};

}  // namespace quandrel
