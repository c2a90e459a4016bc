// bench-links: quandrel_wire
// The text paths a clipboard chunk takes through the lanes: Base64 of 32 KiB
// both ways, JSON strings of that size written and read (plain, and with the
// "\/" escapes Base64 text carries), and a whole "clipboardChunk" message
// written and read. Each prints MB/s beside the goal it must reach so that
// one lane thread stays well above the clipboard's 400 MB/s: every step at
// least 2000 MB/s, the whole message each way at least 1000 MB/s of data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "engine/wire/json_text_reader.h"
#include "engine/wire/json_text_writer.h"
#include "engine/wire/wire_message.h"
#include "runtime/base64.h"

namespace quandrel {
namespace {

constexpr std::size_t kChunkBytes = 32768;
constexpr double kStepGoalMBps = 2000;
constexpr double kMessageGoalMBps = 1000;

Bytes chunkData() {
  Bytes data(kChunkBytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
  return data;
}

// MB/s of one thread copying 32 KiB blocks: what a busy machine leaves of a
// core, measured once per run as the yardstick for the figures beside it.
double memcpyMBps() {
  static const double measured = [] {
    const Bytes from = chunkData();
    Bytes to(from.size());
    constexpr int kRounds = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      std::memcpy(to.data(), from.data(), from.size());
      benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(from.size()) * kRounds / seconds / 1e6;
  }();
  return measured;
}

// Counters: MB/s of `bytesPerIteration`, the goal, and the copy yardstick.
void report(benchmark::State& state, std::size_t bytesPerIteration, double goalMBps) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerIteration));
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(state.iterations() * bytesPerIteration) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["goal_MBps"] = goalMBps;
  state.counters["memcpy_MBps"] = memcpyMBps();
}

void BM_Base64Encode32KiB(benchmark::State& state) {
  const Bytes data = chunkData();
  for (auto _ : state) {
    std::string text = base64Encode(data);
    benchmark::DoNotOptimize(text.data());
  }
  report(state, data.size(), kStepGoalMBps);
}
BENCHMARK(BM_Base64Encode32KiB);

void BM_Base64Decode32KiB(benchmark::State& state) {
  const std::string text = base64Encode(chunkData());
  for (auto _ : state) {
    auto bytes = base64Decode(text);
    benchmark::DoNotOptimize(bytes->data());
  }
  report(state, kChunkBytes, kStepGoalMBps);
}
BENCHMARK(BM_Base64Decode32KiB);

// The string's text: Base64 (one "/" in 64 to escape) or letters only.
std::string stringText(bool base64) {
  if (base64) return base64Encode(chunkData());
  std::string text(base64EncodedSize(kChunkBytes), 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

void BM_JsonStringWrite(benchmark::State& state) {
  const std::string text = stringText(state.range(0) != 0);
  Bytes out;
  for (auto _ : state) {
    out.clear();
    JsonTextWriter(out).string(text);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, text.size(), kStepGoalMBps);
}
BENCHMARK(BM_JsonStringWrite)->ArgName("base64")->Arg(0)->Arg(1);

void BM_JsonStringRead(benchmark::State& state) {
  const std::string text = stringText(state.range(0) != 0);
  Bytes json;
  JsonTextWriter(json).string(text);
  const std::string_view view = textOf(json);
  for (auto _ : state) {
    JsonTextReader reader(view);
    benchmark::DoNotOptimize(reader.readStringView().data());
  }
  report(state, text.size(), kStepGoalMBps);
}
BENCHMARK(BM_JsonStringRead)->ArgName("base64")->Arg(0)->Arg(1);

WireMessage chunkMessage() {
  WireMessage message(WireCommand::clipboardChunk, Uuid::random());
  message.transfer = Uuid::random();
  message.clipboardRepresentation = Uuid::random();
  message.offset = 32 * kChunkBytes;
  message.data = chunkData();
  return message;
}

void BM_ClipboardChunkMessageEncode(benchmark::State& state) {
  const WireMessage message = chunkMessage();
  for (auto _ : state) {
    Bytes payload = message.encodeJson();
    benchmark::DoNotOptimize(payload.data());
  }
  report(state, kChunkBytes, kMessageGoalMBps);
}
BENCHMARK(BM_ClipboardChunkMessageEncode);

void BM_ClipboardChunkMessageDecode(benchmark::State& state) {
  const WireMessage message = chunkMessage();
  const Bytes payload = message.encodeJson();
  for (auto _ : state) {
    WireMessage back = WireMessage::decodeJson(payload);
    benchmark::DoNotOptimize(back.data->data());
  }
  if (WireMessage::decodeJson(payload) != message) state.SkipWithError("round trip changed the message");
  report(state, kChunkBytes, kMessageGoalMBps);
}
BENCHMARK(BM_ClipboardChunkMessageDecode);

}  // namespace
}  // namespace quandrel
