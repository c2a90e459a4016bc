#pragma once

#include <cstdint>
#include <optional>

#include "core/remote_frame_content_rect.h"
#include "core/remote_view_codec.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// The header of one remote view frame. Headers a sender builds go through
// `make`, which enforces the limits; a header read from JSON is taken as it
// stands (optional fields may be absent and no limit is applied), so a
// receiver validates it before acting on it.
struct RemoteViewFrame {
  static constexpr std::int64_t maximumBytes = 8000000;
  static constexpr std::int64_t maximumDimension = 4096;

  Uuid id;                 // identity of this frame
  Uuid session;            // the view session the frame belongs to
  std::uint64_t sequence = 0;  // position in the session, increasing
  std::int64_t width = 0;      // picture size in pixels
  std::int64_t height = 0;
  std::int64_t byteCount = 0;  // length of the encoded frame data
  std::optional<RemoteViewCodec> codec;               // absent means JPEG
  std::optional<bool> keyFrame;                       // absent means a key frame
  std::optional<RemoteFrameContentRect> contentRect;  // absent means the whole frame

  // A header within the limits, carrying codec and key-frame flag. Throws
  // Error<RemoteViewError>{invalidFrame} when `validate` would.
  static RemoteViewFrame make(const Uuid& id, const Uuid& session, std::uint64_t sequence, std::int64_t width,
                              std::int64_t height, std::int64_t byteCount, RemoteViewCodec codec, bool keyFrame,
                              std::optional<RemoteFrameContentRect> contentRect = std::nullopt);

  // Throws Error<RemoteViewError>{invalidFrame} unless `byteCount` lies in
  // 1...maximumBytes, `sequence` is not 0, `width` and `height` lie in
  // 1...maximumDimension, and a content rectangle, when present, is valid for
  // that width and height.
  void validate() const;

  RemoteViewCodec resolvedCodec() const { return codec.value_or(RemoteViewCodec::jpeg); }
  bool isKeyFrame() const { return keyFrame.value_or(true); }
  // `contentRect` when present and valid for this frame's size, otherwise the
  // whole frame (0, 0, 1, 1).
  RemoteFrameContentRect resolvedContentRect() const;

  friend bool operator==(const RemoteViewFrame&, const RemoteViewFrame&) = default;

  json::Json toJson() const;
  static RemoteViewFrame fromJson(const json::Json& j);
};

}  // namespace quandrel
