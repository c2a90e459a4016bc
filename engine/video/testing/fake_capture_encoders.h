#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/video/capture_encoders.h"

namespace quandrel::testing {

// An encoder a test scripts: it delivers each picture at once (a packet of
// the codec's name), accepts pictures and delivers only when the test says
// (`stall`, then `finishStalled`), or refuses them (`refuse`).
class FakeCaptureEncoder final : public CaptureEncoder {
public:
  enum class Behaviour { deliver, stall, refuse };

  FakeCaptureEncoder(RemoteViewCodec codec, std::int64_t width, std::int64_t height, std::string key, Output output,
                     Completed completed, Behaviour behaviour)
      : behaviour(behaviour), codec_(codec), width_(width), height_(height), key_(std::move(key)),
        output_(std::move(output)), completed_(std::move(completed)) {}

  RemoteViewCodec codec() const override { return codec_; }
  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  std::string resourceKey() const override { return key_; }
  bool encode(const platform::ScreenFrame& picture, double, double duration) override {
    ++submitted;
    lastDuration = duration;
    lastPicture = picture;
    if (behaviour == Behaviour::refuse) {
      completed_();
      return false;
    }
    if (behaviour == Behaviour::deliver) {
      const bool key = forcedKey || submitted == 1;
      forcedKey = false;
      const std::string name(key_.substr(0, 4));
      output_(Bytes(name.begin(), name.end()), key);
      completed_();
    }
    return true;
  }
  // A stalled encoder ends its picture late: it delivers it and is free.
  void finishStalled() {
    const std::string name(key_.substr(0, 4));
    output_(Bytes(name.begin(), name.end()), submitted == 1);
    completed_();
  }
  void skip(const platform::ScreenFrame& picture) override { skippedPictures.push_back(picture.sequence); }
  void forceKeyFrame() override { forcedKey = true; }
  void rebind(Output output, Completed completed) override {
    output_ = std::move(output);
    completed_ = std::move(completed);
    forcedKey = true;
    ++rebinds;
  }
  void invalidate() override { invalidated = true; }

  Behaviour behaviour;
  int submitted = 0;
  int rebinds = 0;
  double lastDuration = 0;
  std::optional<platform::ScreenFrame> lastPicture;
  // The sequences of the pictures passed by (partial frames).
  std::vector<std::uint64_t> skippedPictures;
  bool forcedKey = false;
  bool invalidated = false;

private:
  RemoteViewCodec codec_;
  std::int64_t width_, height_;
  std::string key_;
  Output output_;
  Completed completed_;
};

// Encoders, cache and JPEG of a test. Codecs named in `unavailable` cannot
// be made; `behaviours` says how made encoders of a codec behave.
class FakeCaptureEncoders final : public CaptureEncoders {
public:
  std::shared_ptr<CaptureEncoder> create(RemoteViewCodec codec, std::int64_t width, std::int64_t height,
                                         std::int64_t framesPerSecond, std::int64_t bitrate,
                                         CaptureEncoder::Output output,
                                         CaptureEncoder::Completed completed) override {
    std::lock_guard lock(mutex);
    ++createAttempts[codec];
    if (unavailableCodecs.contains(codec)) return nullptr;
    auto behaviour = behaviours.contains(codec) ? behaviours[codec] : FakeCaptureEncoder::Behaviour::deliver;
    auto encoder = std::make_shared<FakeCaptureEncoder>(codec, width, height,
                                                        encoderKey(codec, width, height, framesPerSecond, bitrate),
                                                        std::move(output), std::move(completed), behaviour);
    made.push_back(encoder);
    return encoder;
  }
  std::shared_ptr<CaptureEncoder> take(const std::string& key) override {
    std::lock_guard lock(mutex);
    auto found = parked.find(key);
    if (found == parked.end()) return nullptr;
    auto encoder = found->second;
    parked.erase(found);
    return encoder;
  }
  void put(std::shared_ptr<CaptureEncoder> encoder, std::uint64_t token) override {
    std::lock_guard lock(mutex);
    puts.push_back(token);
    if (enabled && token == currentGeneration) {
      parked[encoder->resourceKey()] = encoder;
    } else {
      encoder->invalidate();
    }
  }
  void failed(const std::string& key) override {
    std::lock_guard lock(mutex);
    failedKeys.push_back(key);
  }
  bool unavailable(const std::string& key, double) override {
    std::lock_guard lock(mutex);
    return std::find(failedKeys.begin(), failedKeys.end(), key) != failedKeys.end();
  }
  std::uint64_t generation() override {
    std::lock_guard lock(mutex);
    return currentGeneration;
  }
  bool isEnabled() override {
    std::lock_guard lock(mutex);
    return enabled;
  }
  void setEnabled(bool on, bool invalidate) override {
    std::lock_guard lock(mutex);
    enabled = on;
    if (!invalidate) return;
    for (auto& [key, encoder] : parked) encoder->invalidate();
    parked.clear();
    ++currentGeneration;
  }
  std::optional<Bytes> encodeJpeg(const platform::ScreenFrame& picture, double quality) override {
    std::lock_guard lock(mutex);
    jpegQualities.push_back(quality);
    jpegPictures.push_back(picture);
    if (!jpegSize) return std::nullopt;
    return Bytes(*jpegSize, 0xD8);
  }

  std::shared_ptr<FakeCaptureEncoder> lastMade() {
    std::lock_guard lock(mutex);
    return made.empty() ? nullptr : made.back();
  }

  std::mutex mutex;
  std::set<RemoteViewCodec> unavailableCodecs;
  std::map<RemoteViewCodec, FakeCaptureEncoder::Behaviour> behaviours;
  std::map<RemoteViewCodec, int> createAttempts;
  std::vector<std::shared_ptr<FakeCaptureEncoder>> made;
  std::map<std::string, std::shared_ptr<CaptureEncoder>> parked;
  std::vector<std::uint64_t> puts;
  std::vector<std::string> failedKeys;
  std::vector<double> jpegQualities;
  std::vector<platform::ScreenFrame> jpegPictures;
  std::optional<std::size_t> jpegSize = 16;
  std::uint64_t currentGeneration = 1;
  bool enabled = true;
};

}  // namespace quandrel::testing
