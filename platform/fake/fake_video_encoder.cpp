#include "platform/fake/fake_video_encoder.h"

#include <array>
#include <utility>

#include "runtime/bytes.h"

namespace quandrel::platform {

namespace {

std::uint8_t matrixCode(std::optional<VideoColorMatrix> matrix) {
  if (!matrix) return 0;
  return static_cast<std::uint8_t>(static_cast<int>(*matrix) + 1);
}

void putU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
  putU16(at, value >> 16);
  putU16(at + 2, value & 0xffff);
}

class FakeVideoEncoder final : public VideoEncoder {
public:
  FakeVideoEncoder(VideoEncoderSettings settings, std::shared_ptr<FakeVideoEncoders> owner)
      : settings_(settings), owner_(std::move(owner)) {}

  const VideoEncoderSettings& settings() const override { return settings_; }

  std::expected<std::optional<EncodedVideoFrame>, PlatformError> encode(const VideoPicture& picture,
                                                                        bool forceKeyFrame) override {
    if (!picture.isValid() || picture.width != settings_.width || picture.height != settings_.height) {
      return std::unexpected(PlatformError::failed("picture does not fit the encoder"));
    }
    const bool key = forceKeyFrame || frames_ % settings_.keyFrameInterval == 0;
    const auto outcome = owner_->recordEncode(picture, key);
    if (outcome.fail) return std::unexpected(PlatformError::failed("fake encoder failure"));
    if (outcome.drop) return std::optional<EncodedVideoFrame>{};
    EncodedVideoFrame frame;
    frame.keyFrame = key;
    if (key) {
      if (settings_.codec == VideoCodecKind::hevc) frame.parameterSets.push_back({'V', 'P', 'S'});
      frame.parameterSets.push_back({'S', 'P', 'S', matrixCode(matrix_)});
      frame.parameterSets.push_back({'P', 'P', 'S'});
    }
    frame.accessUnit = accessUnit(picture);
    return std::optional<EncodedVideoFrame>(std::move(frame));
  }

  // The one length-prefixed unit: "FV", width, height, number, sample.
  Bytes accessUnit(const VideoPicture& picture) {
    std::array<std::uint8_t, 18> unit{};
    putU32(&unit[0], 14);
    unit[4] = 'F';
    unit[5] = 'V';
    putU16(&unit[6], static_cast<std::uint32_t>(settings_.width));
    putU16(&unit[8], static_cast<std::uint32_t>(settings_.height));
    putU32(&unit[10], frames_++);
    const bool bgra = picture.format == VideoPicture::Format::bgra;
    unit[14] = picture.luma[0];
    unit[15] = bgra ? picture.luma[1] : picture.chroma[0];
    unit[16] = bgra ? picture.luma[2] : picture.chroma[1];
    unit[17] = bgra ? picture.luma[3] : 255;
    return Bytes(unit.begin(), unit.end());
  }

  bool setColorMatrix(std::optional<VideoColorMatrix> matrix) override {
    if (owner_->colorMatrixRefused()) return false;
    matrix_ = matrix;
    return true;
  }

private:
  VideoEncoderSettings settings_;
  std::shared_ptr<FakeVideoEncoders> owner_;
  std::optional<VideoColorMatrix> matrix_;
  std::uint32_t frames_ = 0;
};

}  // namespace

Created<VideoEncoder> FakeVideoEncoders::make(const VideoEncoderSettings& settings) {
  std::lock_guard lock(mutex_);
  if (auto failure = creationFailures_.find(settings.codec); failure != creationFailures_.end()) {
    return std::unexpected(failure->second);
  }
  if (!settings.isValid()) return std::unexpected(PlatformError::failed("invalid encoder settings"));
  created_.push_back(settings);
  return std::make_unique<FakeVideoEncoder>(settings, shared_from_this());
}

void FakeVideoEncoders::failCreation(VideoCodecKind codec, std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  if (error) {
    creationFailures_.insert_or_assign(codec, std::move(*error));
  } else {
    creationFailures_.erase(codec);
  }
}

void FakeVideoEncoders::failEncoding(bool fail) {
  std::lock_guard lock(mutex_);
  failEncoding_ = fail;
}

void FakeVideoEncoders::dropFrames(bool drop) {
  std::lock_guard lock(mutex_);
  dropFrames_ = drop;
}

void FakeVideoEncoders::refuseColorMatrix(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseColorMatrix_ = refuse;
}

std::vector<VideoEncoderSettings> FakeVideoEncoders::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

int FakeVideoEncoders::encodeCount() const {
  std::lock_guard lock(mutex_);
  return encodes_;
}

int FakeVideoEncoders::keyFrameCount() const {
  std::lock_guard lock(mutex_);
  return keyFrames_;
}

FakeVideoEncoders::Outcome FakeVideoEncoders::recordEncode(const VideoPicture& picture, bool keyFrame) {
  std::lock_guard lock(mutex_);
  ++encodes_;
  lastPicture_ = picture;
  const Outcome outcome{failEncoding_, dropFrames_};
  if (keyFrame && !outcome.fail && !outcome.drop) ++keyFrames_;
  return outcome;
}

std::optional<VideoPicture> FakeVideoEncoders::lastPicture() const {
  std::lock_guard lock(mutex_);
  return lastPicture_;
}

bool FakeVideoEncoders::colorMatrixRefused() const {
  std::lock_guard lock(mutex_);
  return refuseColorMatrix_;
}

}  // namespace quandrel::platform
