#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cursor_shape_source.h"

namespace quandrel::platform {

// A CursorShapeSource showing whatever picture the test sets: a name, size,
// hot spot and the PNG bytes its samples encode to (the bytes need not be a
// real PNG). Counts readings and encodings. Thread-safe.
class FakeCursorShapeSource final : public CursorShapeSource {
public:
  struct Picture {
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t hotX = 0;
    std::int64_t hotY = 0;
    // Absent: encoding fails.
    std::optional<Bytes> png;
  };

  std::optional<Sample> current() override;

  // Knob: the picture shown now; nothing: the system cannot tell.
  void show(std::optional<Picture> picture);

  // Recorders.
  int readCount() const;
  int encodeCount() const;

private:
  mutable std::mutex mutex_;
  std::optional<Picture> picture_;
  int reads_ = 0;
  std::shared_ptr<std::atomic<int>> encodes_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quandrel::platform
