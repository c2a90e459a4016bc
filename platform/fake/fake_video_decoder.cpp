#include "platform/fake/fake_video_decoder.h"

#include <algorithm>
#include <utility>

#include "runtime/bytes.h"

namespace quandrel::platform {

namespace {

constexpr std::size_t kUnitLength = 14;  // "FV", width, height, number, sample

std::optional<VideoColorMatrix> matrixOf(std::uint8_t code) {
  if (code < 1 || code > 3) return std::nullopt;
  return static_cast<VideoColorMatrix>(code - 1);
}

VideoPicture filled(int width, int height, ByteSpan sample, std::optional<VideoColorMatrix> matrix,
                    VideoDecoder::Output output) {
  if (output == VideoDecoder::Output::nv12WhereMatrixKnown && matrix) {
    VideoPicture picture = VideoPicture::nv12(width, height, matrix, false);
    std::fill(picture.luma.begin(), picture.luma.end(), sample[0]);
    for (std::size_t i = 0; i + 1 < picture.chroma.size(); i += 2) {
      picture.chroma[i] = sample[1];
      picture.chroma[i + 1] = sample[2];
    }
    return picture;
  }
  VideoPicture picture = VideoPicture::bgra(width, height);
  for (std::size_t i = 0; i < picture.luma.size(); i += 4) std::copy(sample.begin(), sample.end(), &picture.luma[i]);
  return picture;
}

class FakeVideoDecoder final : public VideoDecoder {
public:
  FakeVideoDecoder(VideoCodecKind codec, std::shared_ptr<FakeVideoDecoders> owner)
      : codec_(codec), owner_(std::move(owner)) {}

  std::expected<VideoPicture, PlatformError> decode(std::span<const std::vector<std::uint8_t>> parameterSets,
                                                    std::span<const std::uint8_t> accessUnit,
                                                    Output output) override {
    if (owner_->recordDecode()) return std::unexpected(PlatformError::failed("fake decoder failure"));
    const std::size_t setCount = codec_ == VideoCodecKind::hevc ? 3 : 2;
    if (!parameterSets.empty()) {
      if (parameterSets.size() != setCount) return std::unexpected(PlatformError::failed("parameter sets"));
      const auto& sps = parameterSets[setCount - 2];
      if (sps.size() != 4 || sps[0] != 'S') return std::unexpected(PlatformError::failed("parameter sets"));
      matrix_ = matrixOf(sps[3]);
      started_ = true;
    }
    if (!started_) return std::unexpected(PlatformError::failed("no key frame yet"));
    const auto length = readU32(accessUnit, 0);
    if (!length || *length != kUnitLength || accessUnit.size() != 4 + kUnitLength || accessUnit[4] != 'F' ||
        accessUnit[5] != 'V') {
      return std::unexpected(PlatformError::failed("malformed access unit"));
    }
    const int width = *readU16(accessUnit, 6);
    const int height = *readU16(accessUnit, 8);
    if (width < 1 || height < 1 || width > kMaximumSide || height > kMaximumSide) {
      return std::unexpected(PlatformError::failed("picture too large"));
    }
    return filled(width, height, accessUnit.subspan(14, 4), matrix_, output);
  }

  void reset() override {
    started_ = false;
    matrix_.reset();
  }

private:
  VideoCodecKind codec_;
  std::shared_ptr<FakeVideoDecoders> owner_;
  bool started_ = false;
  std::optional<VideoColorMatrix> matrix_;
};

}  // namespace

Created<VideoDecoder> FakeVideoDecoders::make(VideoCodecKind codec) {
  std::lock_guard lock(mutex_);
  if (creationFailure_) return std::unexpected(*creationFailure_);
  return std::make_unique<FakeVideoDecoder>(codec, shared_from_this());
}

void FakeVideoDecoders::failCreation(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  creationFailure_ = std::move(error);
}

void FakeVideoDecoders::failDecoding(bool fail) {
  std::lock_guard lock(mutex_);
  failDecoding_ = fail;
}

int FakeVideoDecoders::decodeCount() const {
  std::lock_guard lock(mutex_);
  return decodes_;
}

bool FakeVideoDecoders::recordDecode() {
  std::lock_guard lock(mutex_);
  ++decodes_;
  return failDecoding_;
}

}  // namespace quandrel::platform
