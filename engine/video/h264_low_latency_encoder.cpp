#include "engine/video/h264_low_latency_encoder.h"

#include <utility>

#include "engine/video/capture_encoders.h"
#include "engine/video/h264_packet.h"
#include "engine/video/hevc_packet.h"
#include "engine/video/video_pixel_conversion.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

const Logger& logger() {
  static const Logger instance("video-encoder");
  return instance;
}

}  // namespace

std::string H264LowLatencyEncoder::resourceKeyOf(RemoteViewCodec codec, int width, int height, int framesPerSecond,
                                                 std::int64_t bitRate) {
  return encoderKey(codec, width, height, framesPerSecond, bitRate);
}

std::shared_ptr<H264LowLatencyEncoder> H264LowLatencyEncoder::make(int width, int height, int framesPerSecond,
                                                                   std::int64_t bitRate, RemoteViewCodec codec,
                                                                   Output output, Completed completed,
                                                                   const EncoderFactory& factory) {
  std::string key = resourceKeyOf(codec, width, height, framesPerSecond, bitRate);
  if (codec == RemoteViewCodec::jpeg) return nullptr;
  const platform::VideoEncoderSettings settings{
      .codec = codec == RemoteViewCodec::hevc ? platform::VideoCodecKind::hevc : platform::VideoCodecKind::h264,
      .width = width,
      .height = height,
      .framesPerSecond = framesPerSecond,
      .bitRate = bitRate,
      .keyFrameInterval = 2 * framesPerSecond};
  if (!settings.isValid()) return nullptr;
  auto made = factory(settings);
  if (!made) return nullptr;
  return std::shared_ptr<H264LowLatencyEncoder>(new H264LowLatencyEncoder(
      codec, width, height, std::move(key), std::move(*made), std::move(output), std::move(completed)));
}

H264LowLatencyEncoder::H264LowLatencyEncoder(RemoteViewCodec codec, int width, int height, std::string resourceKey,
                                             std::unique_ptr<platform::VideoEncoder> encoder, Output output,
                                             Completed completed)
    : codec_(codec), width_(width), height_(height), resourceKey_(std::move(resourceKey)),
      encoder_(std::move(encoder)), output_(std::move(output)), completed_(std::move(completed)) {}

bool H264LowLatencyEncoder::encode(const platform::VideoPicture& captured) {
  if (!encoder_) return false;
  // BGRA goes in as NV12 of the screen's BT.709, converted here: the own
  // loop measures faster than libswscale (bench/video_codec_bench), and the
  // stream is then tagged with the matrix it was really converted in.
  std::optional<platform::VideoPicture> converted;
  if (captured.format == platform::VideoPicture::Format::bgra) {
    converted = VideoPixelConversion::toNv12(captured, kCaptureMatrix, false);
  }
  const platform::VideoPicture& picture = converted ? *converted : captured;
  applyMatrix(picture);
  const bool key = takeKeyFrameRequest(picture);
  auto result = encoder_->encode(picture, key);
  auto [output, completed] = closures();
  if (!result) {
    logger().error("H264 encode failed: {}", {pub(result.error().reason)});
    requestKeyFrame();
    if (completed) completed();
    return false;
  }
  if (!*result && key) requestKeyFrame();  // a dropped key frame is still owed
  if (*result) {
    const bool keyFrame = (*result)->keyFrame;
    if (keyFrame) lastKeyFrameTime_ = picture.captureTime;
    if (auto packet = pack(std::move(**result))) {
      if (output) output(std::move(*packet), keyFrame);
    } else {
      requestKeyFrame();
    }
  }
  if (completed) completed();
  return true;
}

// A picture tagged with another matrix than the stream's retags the stream;
// the first frame in the new matrix is a key frame.
void H264LowLatencyEncoder::applyMatrix(const platform::VideoPicture& picture) {
  const auto matrix = picture.format == platform::VideoPicture::Format::nv12 ? picture.matrix : std::nullopt;
  if (matrix == encodedMatrix_) return;
  encodedMatrix_ = matrix;
  if (encoder_->setColorMatrix(matrix)) requestKeyFrame();
}

bool H264LowLatencyEncoder::takeKeyFrameRequest(const platform::VideoPicture& picture) {
  bool key;
  {
    std::lock_guard lock(mutex_);
    key = std::exchange(forceKeyFrame_, false);
  }
  if (picture.captureTime && lastKeyFrameTime_ &&
      *picture.captureTime - *lastKeyFrameTime_ >= kMaximumKeyFrameInterval) {
    key = true;
  }
  return key;
}

std::optional<Bytes> H264LowLatencyEncoder::pack(platform::EncodedVideoFrame frame) const {
  try {
    Bytes packet;
    if (codec_ == RemoteViewCodec::hevc) {
      packet = HEVCPacket{frame.keyFrame, std::move(frame.parameterSets), std::move(frame.accessUnit)}.encoded();
    } else {
      const bool sets = frame.parameterSets.size() == 2;
      if (frame.keyFrame && !sets) return std::nullopt;
      packet = H264Packet{frame.keyFrame, sets ? std::move(frame.parameterSets[0]) : Bytes{},
                          sets ? std::move(frame.parameterSets[1]) : Bytes{}, std::move(frame.accessUnit)}
                   .encoded();
    }
    if (packet.size() > kMaximumPacketBytes) return std::nullopt;
    return packet;
  } catch (const H264PacketError&) {
    return std::nullopt;
  }
}

void H264LowLatencyEncoder::rebind(Output output, Completed completed) {
  std::lock_guard lock(mutex_);
  output_ = std::move(output);
  completed_ = std::move(completed);
  forceKeyFrame_ = true;
}

void H264LowLatencyEncoder::park() {
  rebind([](Bytes, bool) {}, [] {});
}

void H264LowLatencyEncoder::invalidate() { encoder_.reset(); }

void H264LowLatencyEncoder::requestKeyFrame() {
  std::lock_guard lock(mutex_);
  forceKeyFrame_ = true;
}

std::pair<H264LowLatencyEncoder::Output, H264LowLatencyEncoder::Completed> H264LowLatencyEncoder::closures() {
  std::lock_guard lock(mutex_);
  return {output_, completed_};
}

}  // namespace quandrel
