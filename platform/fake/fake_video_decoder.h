#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/platform_error.h"
#include "platform/video_decoder.h"

namespace quandrel::platform {

// The fake behind every VideoDecoder of FakePlatform: decoders of the made-up
// bitstream of FakeVideoEncoders. A decoder needs a key frame first (after
// creation and `reset`), refuses sides over 4096, and hands back a tightly
// packed picture of the coded size filled with the frame's sample: NV12 (luma
// and chroma from the sample) when asked for NV12 and the key frame's SPS
// names a matrix, else BGRA. Knobs make creation or decoding fail; records
// count decodes. Safe from any thread; decoders may outlive it.
class FakeVideoDecoders final : public std::enable_shared_from_this<FakeVideoDecoders> {
public:
  Created<VideoDecoder> make(VideoCodecKind codec);

  // --- knobs ---
  void failCreation(std::optional<PlatformError> error);
  void failDecoding(bool fail);

  // --- records ---
  int decodeCount() const;

  // --- used by the decoders made: counts a decode, true when it is to fail ---
  bool recordDecode();

private:
  mutable std::mutex mutex_;
  std::optional<PlatformError> creationFailure_;
  bool failDecoding_ = false;
  int decodes_ = 0;
};

}  // namespace quandrel::platform
