#include "platform/linux/ffmpeg/annex_b.h"

#include <array>

namespace quandrel::platform {

namespace {

// The index of the parameter set that `unit` is for `codec`, or -1.
int parameterSetIndex(std::span<const std::uint8_t> unit, VideoCodecKind codec) {
  if (unit.empty()) return -1;
  if (codec == VideoCodecKind::h264) {
    const int type = unit[0] & 0x1f;
    return type == 7 ? 0 : type == 8 ? 1 : -1;
  }
  const int type = (unit[0] >> 1) & 0x3f;
  return type >= 32 && type <= 34 ? type - 32 : -1;
}

void appendLength(std::vector<std::uint8_t>& out, std::size_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
}

constexpr std::array<std::uint8_t, 4> kStartCode = {0, 0, 0, 1};
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

std::vector<std::span<const std::uint8_t>> AnnexB::split(std::span<const std::uint8_t> stream) {
  std::vector<std::span<const std::uint8_t>> units;
  std::size_t start = kNone;
  std::size_t i = 0;
  while (i + 3 <= stream.size()) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      if (start != kNone) {
        std::size_t end = i;
        while (end > start && stream[end - 1] == 0) --end;  // trailing zeros belong to the next start code
        units.push_back(stream.subspan(start, end - start));
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != kNone && start < stream.size()) units.push_back(stream.subspan(start));
  return units;
}

std::optional<EncodedVideoFrame> AnnexB::toFrame(std::span<const std::uint8_t> stream, VideoCodecKind codec,
                                                 bool keyFrame) {
  const std::size_t setCount = codec == VideoCodecKind::hevc ? 3 : 2;
  EncodedVideoFrame frame;
  frame.keyFrame = keyFrame;
  std::vector<std::vector<std::uint8_t>> sets(setCount);
  for (auto unit : split(stream)) {
    if (unit.empty()) continue;
    const int index = parameterSetIndex(unit, codec);
    if (index >= 0) {
      sets[static_cast<std::size_t>(index)].assign(unit.begin(), unit.end());
      continue;
    }
    appendLength(frame.accessUnit, unit.size());
    frame.accessUnit.insert(frame.accessUnit.end(), unit.begin(), unit.end());
  }
  if (frame.accessUnit.empty()) return std::nullopt;
  if (keyFrame) {
    for (const auto& set : sets) {
      if (set.empty()) return std::nullopt;
    }
    frame.parameterSets = std::move(sets);
  }
  return frame;
}

std::optional<std::vector<std::uint8_t>> AnnexB::fromFrame(std::span<const std::vector<std::uint8_t>> parameterSets,
                                                           std::span<const std::uint8_t> accessUnit,
                                                           std::size_t padding) {
  std::vector<std::uint8_t> out;
  std::size_t total = accessUnit.size() + padding;
  for (const auto& set : parameterSets) total += set.size() + kStartCode.size();
  out.reserve(total);
  for (const auto& set : parameterSets) {
    if (set.empty()) return std::nullopt;
    out.insert(out.end(), kStartCode.begin(), kStartCode.end());
    out.insert(out.end(), set.begin(), set.end());
  }
  std::size_t offset = 0;
  bool any = false;
  while (offset < accessUnit.size()) {
    if (accessUnit.size() - offset < 4) return std::nullopt;
    const std::size_t length = (std::size_t{accessUnit[offset]} << 24) | (std::size_t{accessUnit[offset + 1]} << 16) |
                               (std::size_t{accessUnit[offset + 2]} << 8) | accessUnit[offset + 3];
    offset += 4;
    if (length == 0 || length > accessUnit.size() - offset) return std::nullopt;
    out.insert(out.end(), kStartCode.begin(), kStartCode.end());
    out.insert(out.end(), accessUnit.begin() + static_cast<std::ptrdiff_t>(offset),
               accessUnit.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
    any = true;
  }
  if (!any) return std::nullopt;
  out.resize(out.size() + padding, 0);
  return out;
}

}  // namespace quandrel::platform
