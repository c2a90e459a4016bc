#pragma once

#include <memory>
#include <optional>

#include "platform/video_picture.h"

struct SwsContext;

namespace quandrel::platform {

// BGRA ↔ NV12 through libswscale (video range), for measuring against the
// engine's own conversion loop. Keeps one cached scaler; one caller at a time.
class SwscaleConversion {
public:
  SwscaleConversion();
  ~SwscaleConversion();

  std::optional<VideoPicture> toNv12(const VideoPicture& bgra, VideoColorMatrix matrix);
  std::optional<VideoPicture> toBgra(const VideoPicture& nv12);

private:
  struct Free {
    void operator()(SwsContext* context) const;
  };
  std::unique_ptr<SwsContext, Free> scaler_;
};

}  // namespace quandrel::platform
