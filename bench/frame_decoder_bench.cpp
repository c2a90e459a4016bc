// bench-links: quandrel_core
// Decoding throughput of the stream framing: 64 KiB payloads arriving in
// 16 KiB receive pieces, as on a busy control or view lane.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/frame_decoder.h"

namespace quandrel {
namespace {

void BM_FrameDecoderAppend64KiBIn16KiBPieces(benchmark::State& state) {
  constexpr std::size_t kPayload = 64 * 1024;
  constexpr std::size_t kPiece = 16 * 1024;
  constexpr int kFrames = 16;
  Bytes payload(kPayload);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 31);
  const Bytes frame = FrameDecoder::encode(payload, FrameDecoder::maximumPayload);
  Bytes stream;
  for (int i = 0; i < kFrames; ++i) stream.insert(stream.end(), frame.begin(), frame.end());

  FrameDecoder decoder(FrameDecoder::maximumPayload);
  std::size_t payloads = 0;
  for (auto _ : state) {
    const ByteSpan all(stream);
    for (std::size_t at = 0; at < all.size(); at += kPiece) {
      auto done = decoder.append(all.subspan(at, std::min(kPiece, all.size() - at)));
      payloads += done.size();
      benchmark::DoNotOptimize(done.data());
    }
  }
  if (payloads != static_cast<std::size_t>(state.iterations()) * kFrames) state.SkipWithError("lost payloads");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_FrameDecoderAppend64KiBIn16KiBPieces);

}  // namespace
}  // namespace quandrel
