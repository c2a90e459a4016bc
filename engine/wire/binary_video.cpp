#include "engine/wire/binary_video.h"

#include "core/remote_view_error.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

constexpr std::uint8_t kFlagKeyFrame = 1 << 0;
constexpr std::uint8_t kFlagContentRect = 1 << 1;
constexpr std::uint8_t kFlagsAllowed = kFlagKeyFrame | kFlagContentRect;
constexpr std::uint8_t kLastCodec = static_cast<std::uint8_t>(RemoteViewCodec::hevc);

[[noreturn]] void invalidFrame() { fail(RemoteViewError::invalidFrame); }

template <typename T>
T requireInFrame(std::optional<T> value) {
  if (!value) invalidFrame();
  return *value;
}

}  // namespace

Bytes BinaryVideo::encode(const RemoteViewFrame& frame, ByteSpan data) {
  if (frame.byteCount < 0 || static_cast<std::uint64_t>(frame.byteCount) != data.size()) invalidFrame();
  // The record's fields are 16 and 32 bits wide; only a header within the
  // frame limits fits them without truncation.
  frame.validate();

  Bytes out;
  out.reserve(kHeaderBytes + (frame.contentRect ? kContentRectBytes : 0) + data.size());
  appendBytes(out, magic);
  appendUuid(out, frame.session);
  appendUuid(out, frame.id);
  appendU64(out, frame.sequence);
  appendU16(out, static_cast<std::uint16_t>(frame.width));
  appendU16(out, static_cast<std::uint16_t>(frame.height));
  appendU8(out, static_cast<std::uint8_t>(frame.resolvedCodec()));
  appendU8(out, static_cast<std::uint8_t>((frame.isKeyFrame() ? kFlagKeyFrame : 0) |
                                          (frame.contentRect ? kFlagContentRect : 0)));
  appendU32(out, static_cast<std::uint32_t>(frame.byteCount));
  if (frame.contentRect) {
    appendDouble(out, frame.contentRect->x);
    appendDouble(out, frame.contentRect->y);
    appendDouble(out, frame.contentRect->width);
    appendDouble(out, frame.contentRect->height);
  }
  appendBytes(out, data);
  return out;
}

BinaryVideo::Decoded BinaryVideo::decode(ByteSpan record) {
  if (record.size() < kHeaderBytes || record.size() > kMaximumBytes || !startsWith(record, magic)) invalidFrame();
  ByteReader reader(record.subspan(magic.size()));
  const Uuid session = requireInFrame(reader.uuid());
  const Uuid id = requireInFrame(reader.uuid());
  const std::uint64_t sequence = requireInFrame(reader.u64());
  const std::uint16_t width = requireInFrame(reader.u16());
  const std::uint16_t height = requireInFrame(reader.u16());
  const std::uint8_t codec = requireInFrame(reader.u8());
  const std::uint8_t flags = requireInFrame(reader.u8());
  if (codec > kLastCodec || (flags & ~kFlagsAllowed) != 0) invalidFrame();
  const std::uint32_t length = requireInFrame(reader.u32());
  std::optional<RemoteFrameContentRect> contentRect;
  if (flags & kFlagContentRect) {
    RemoteFrameContentRect rect;
    rect.x = requireInFrame(reader.float64());
    rect.y = requireInFrame(reader.float64());
    rect.width = requireInFrame(reader.float64());
    rect.height = requireInFrame(reader.float64());
    contentRect = rect;
  }
  if (reader.remaining() != length) invalidFrame();

  RemoteViewFrame frame =
      RemoteViewFrame::make(id, session, sequence, width, height, length, static_cast<RemoteViewCodec>(codec),
                            (flags & kFlagKeyFrame) != 0, contentRect);
  const ByteSpan payload = requireInFrame(reader.bytes(length));
  return {std::move(frame), Bytes(payload.begin(), payload.end())};
}

}  // namespace quandrel
