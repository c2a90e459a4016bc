#include "core/remote_view_frame.h"

#include "core/remote_view_error.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

constexpr std::string_view kId = "id";
constexpr std::string_view kSession = "session";
constexpr std::string_view kSequence = "sequence";
constexpr std::string_view kWidth = "width";
constexpr std::string_view kHeight = "height";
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
      .set(kId, id)
      .set(kSession, session)
      .set(kSequence, sequence)
      .set(kWidth, width)
      .set(kHeight, height)
      .set(kByteCount, byteCount)
      .set(kCodec, codec)
      .set(kKeyFrame, keyFrame)
      .set(kContentRect, contentRect)
      .take();
}

RemoteViewFrame RemoteViewFrame::fromJson(const json::Json& j) {
  json::Reader r(j);
  return {r.required<Uuid>(kId),
          r.required<Uuid>(kSession),
          r.required<std::uint64_t>(kSequence),
          r.required<std::int64_t>(kWidth),
          r.required<std::int64_t>(kHeight),
          r.required<std::int64_t>(kByteCount),
          r.optional<RemoteViewCodec>(kCodec),
          r.optional<bool>(kKeyFrame),
          r.optional<RemoteFrameContentRect>(kContentRect)};
}

}  // namespace quandrel
