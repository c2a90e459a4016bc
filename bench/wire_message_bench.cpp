// bench-links: quandrel_wire
// The JSON form of the most frequent peer message: a "controlInput" carrying
// one mouse move with its epoch, lease and sequence, written and read back,
// and the cost of copying it. Beside it the largest frequent one: a
// "pasteChunk" with 32 KiB of file content (arbitrary bytes, so a sixty-
// fourth of its Base64 characters are "/", written "\/"), in bytes of
// content a second.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/wire/wire_message.h"

namespace quandrel {
namespace {

WireMessage typicalControlInput() {
  InputPacket move(5);
  move.x = 1024.5;
  move.y = 633.25;
  move.flags = 256;
  move.pointerDeltaX = 3;
  move.pointerDeltaY = -1.5;
  return WireMessage(WireCommand::controlInput, Uuid::random(), 184467, move, Uuid::random());
}

void BM_WireMessageEncodeDecodeControlInput(benchmark::State& state) {
  const WireMessage message = typicalControlInput();
  for (auto _ : state) {
    Bytes payload = message.encodeJson();
    WireMessage back = WireMessage::decodeJson(payload);
    benchmark::DoNotOptimize(back.sequence);
  }
  if (WireMessage::decodeJson(message.encodeJson()) != message) state.SkipWithError("round trip changed the message");
}
BENCHMARK(BM_WireMessageEncodeDecodeControlInput);

void BM_WireMessageEncodeControlInput(benchmark::State& state) {
  const WireMessage message = typicalControlInput();
  for (auto _ : state) {
    Bytes payload = message.encodeJson();
    benchmark::DoNotOptimize(payload.data());
  }
}
BENCHMARK(BM_WireMessageEncodeControlInput);

void BM_WireMessageDecodeControlInput(benchmark::State& state) {
  const Bytes payload = typicalControlInput().encodeJson();
  for (auto _ : state) {
    WireMessage back = WireMessage::decodeJson(payload);
    benchmark::DoNotOptimize(back.sequence);
  }
}
BENCHMARK(BM_WireMessageDecodeControlInput);

// What every queue hop and the input sender pay per message: one copy and
// its destruction. The message's size in bytes is printed beside it.
void BM_WireMessageCopyControlInput(benchmark::State& state) {
  const WireMessage message = typicalControlInput();
  for (auto _ : state) {
    WireMessage copy = message;
    benchmark::DoNotOptimize(copy.sequence);
  }
  state.counters["message_bytes"] = sizeof(WireMessage);
}
BENCHMARK(BM_WireMessageCopyControlInput);

WireMessage pieceOfArbitraryBytes() {
  WireMessage message(WireCommand::pasteChunk, Uuid::random());
  message.transfer = Uuid::random();
  message.entry = Uuid::random();
  message.offset = 1u << 30;
  message.fileTotalBytes = 1u << 31;
  Bytes data(32768);
  std::mt19937 random(5);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  message.data = std::move(data);
  return message;
}

void BM_WireMessageEncodePasteChunk(benchmark::State& state) {
  const WireMessage message = pieceOfArbitraryBytes();
  for (auto _ : state) {
    Bytes payload = message.encodeJson();
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.data->size()));
}
BENCHMARK(BM_WireMessageEncodePasteChunk);

void BM_WireMessageDecodePasteChunk(benchmark::State& state) {
  const WireMessage message = pieceOfArbitraryBytes();
  const Bytes payload = message.encodeJson();
  for (auto _ : state) {
    WireMessage back = WireMessage::decodeJson(payload);
    benchmark::DoNotOptimize(back.data);
  }
  if (WireMessage::decodeJson(payload) != message) state.SkipWithError("round trip changed the message");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.data->size()));
}
BENCHMARK(BM_WireMessageDecodePasteChunk);

}  // namespace
}  // namespace quandrel
