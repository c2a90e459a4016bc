#include "core/remote_view_frame.h"

#include "core/remote_view_error.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

constexpr std::string_view kFrameId = "id";
constexpr std::string_view kFrameSession = "session";
constexpr std::string_view kSequence = "sequence";
constexpr std::string_view kFrameWidth = "width";
constexpr std::string_view kFrameHeight = "height";
constexpr std::string_view kByteCount = "byteCount";
constexpr std::string_view kCodec = "codec";
constexpr std::string_view kKeyFrame = "keyFrame";
constexpr std::string_view kContentRect = "contentRect";

}  // namespace

RemoteViewFrame RemoteViewFrame::make(const Uuid& id, const Uuid& session, std::uint64_t sequence, std::int64_t width,
                                      std::int64_t height, std::int64_t byteCount, RemoteViewCodec codec,
                                      bool keyFrame, std::optional<RemoteFrameContentRect> contentRect) {
  RemoteViewFrame frame{id, session, sequence, width, height, byteCount, codec, keyFrame, contentRect};
  frame.validate();
  return frame;
}

void RemoteViewFrame::validate() const {
  const bool valid = byteCount >= 1 && byteCount <= maximumBytes && sequence != 0 && width >= 1 &&
                     width <= maximumDimension && height >= 1 && height <= maximumDimension &&
                     (!contentRect || contentRect->isValid(width, height));
  if (!valid) fail(RemoteViewError::invalidFrame);
}

RemoteFrameContentRect RemoteViewFrame::resolvedContentRect() const {
  if (contentRect && contentRect->isValid(width, height)) return *contentRect;
  return {0, 0, 1, 1};
}

json::Json RemoteViewFrame::toJson() const {
  return json::Writer()
      .set(kFrameId, id)
      .set(kFrameSession, session)
      .set(kSequence, sequence)
      .set(kFrameWidth, width)
      .set(kFrameHeight, height)
      .set(kByteCount, byteCount)
      .set(kCodec, codec)
      .set(kKeyFrame, keyFrame)
      .set(kContentRect, contentRect)
      .take();
}

RemoteViewFrame RemoteViewFrame::fromJson(const json::Json& j) {
  json::Reader r(j);
  return {r.required<Uuid>(kFrameId),
          r.required<Uuid>(kFrameSession),
          r.required<std::uint64_t>(kSequence),
          r.required<std::int64_t>(kFrameWidth),
          r.required<std::int64_t>(kFrameHeight),
          r.required<std::int64_t>(kByteCount),
          r.optional<RemoteViewCodec>(kCodec),
          r.optional<bool>(kKeyFrame),
          r.optional<RemoteFrameContentRect>(kContentRect)};
}

}  // namespace quandrel
