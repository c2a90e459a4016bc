#include "platform/screen_capture.h"

namespace quandrel::platform {

bool ScreenFrame::isValid() const {
  if (width <= 0 || height <= 0 || stride < width * 4 || !pixels) return false;
  return pixels->size() >= static_cast<std::size_t>(stride * (height - 1) + width * 4);
}

}  // namespace quandrel::platform
