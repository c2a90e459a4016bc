// bench-links: quandrel_wire
// The binary input packet of the most frequent input message: a "controlInput"
// mouse move with its epoch, lease, sequence and pointer deltas, encoded and
// decoded. The JSON form of the same message is measured beside it.
#include <benchmark/benchmark.h>

#include "engine/wire/binary_input.h"
#include "engine/wire/wire_message.h"

namespace quandrel {
namespace {

BinaryInput::Envelope typicalMove() {
  InputPacket move(5);
  move.x = 1024.5;
  move.y = 633.25;
  move.flags = 256;
  move.pointerDeltaX = 3;
  move.pointerDeltaY = -1.5;
  const Uuid epoch = Uuid::random();
  return {epoch, 184467, WireMessage(WireCommand::controlInput, epoch, 184467, move, Uuid::random())};
}

void BM_BinaryInputEncodeDecodeMouseMove(benchmark::State& state) {
  const BinaryInput::Envelope envelope = typicalMove();
  for (auto _ : state) {
    Bytes packet = BinaryInput::encode(envelope);
    BinaryInput::Envelope back = BinaryInput::decode(packet);
    benchmark::DoNotOptimize(back.delivery);
  }
  if (BinaryInput::decode(BinaryInput::encode(envelope)) != envelope) state.SkipWithError("round trip changed it");
}
BENCHMARK(BM_BinaryInputEncodeDecodeMouseMove);

void BM_BinaryInputEncodeMouseMove(benchmark::State& state) {
  const BinaryInput::Envelope envelope = typicalMove();
  for (auto _ : state) {
    Bytes packet = BinaryInput::encode(envelope);
    benchmark::DoNotOptimize(packet.data());
  }
}
BENCHMARK(BM_BinaryInputEncodeMouseMove);

void BM_BinaryInputDecodeMouseMove(benchmark::State& state) {
  const Bytes packet = BinaryInput::encode(typicalMove());
  for (auto _ : state) {
    BinaryInput::Envelope back = BinaryInput::decode(packet);
    benchmark::DoNotOptimize(back.delivery);
  }
}
BENCHMARK(BM_BinaryInputDecodeMouseMove);

void BM_JsonEncodeDecodeMouseMove(benchmark::State& state) {
  const WireMessage message = *typicalMove().message;
  for (auto _ : state) {
    Bytes payload = message.encodeJson();
    WireMessage back = WireMessage::decodeJson(payload);
    benchmark::DoNotOptimize(back.sequence);
  }
}
BENCHMARK(BM_JsonEncodeDecodeMouseMove);

}  // namespace
}  // namespace quandrel
