// bench-links: quandrel_input quandrel_platform_fake
// Receive to inject on the controlled side, without a display server: a
// "controlInput" key event decoded from its JSON payload, queued on the
// receiver's own queue, checked against epoch and lease, turned into an
// event and handed to the poster. Printed as p50 and p99 beside the goal
// for the whole path with a real display server (200 µs at p50), which
// this part must leave room for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "bench/percentiles.h"
#include "bench/signalling_poster.h"
#include "engine/input/native_input_receiver.h"
#include "platform/fake/fake_cursor_control.h"
#include "platform/fake/fake_permission_probe.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalP50Microseconds = 200;

void BM_ReceiverKeyEventToPoster(benchmark::State& state) {
  DrainableMainQueue main;
  bench::SignallingPoster poster;
  platform::FakeCursorControl cursor;
  platform::FakePermissionProbe permissions;
  auto receiver = NativeInputReceiver::make({
      .makeQueue = SerialEngineQueue::factory(),
      .mainQueue = main,
      .poster = poster,
      .permissions = permissions,
      .cursor = cursor,
  });
  const Uuid peer = Uuid::random(), epoch = Uuid::random(), lease = Uuid::random();
  receiver->connected(peer, epoch);
  receiver->setAuthorization({peer});
  receiver->begin(peer, epoch, lease, false, {}, nullptr);

  std::uint64_t sequence = 0;
  std::vector<double> microseconds;
  for (auto _ : state) {
    InputPacket packet(sequence % 2 == 0 ? 10 : 11);
    packet.key = 4;
    const Bytes payload = WireMessage(WireCommand::controlInput, epoch, ++sequence, packet, lease).encodeJson();
    const auto start = Clock::now();
    receiver->receive(peer, WireMessage::decodeJson(payload));
    const auto posted = poster.waitFor(sequence);
    microseconds.push_back(std::chrono::duration<double, std::micro>(posted - start).count());
  }
  std::sort(microseconds.begin(), microseconds.end());
  const auto at = [&](double q) { return bench::percentile(microseconds, q); };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["goal_p50_us"] = kGoalP50Microseconds;
  receiver->stop(false);
  receiver.reset();
}
BENCHMARK(BM_ReceiverKeyEventToPoster)->Iterations(20000)->UseRealTime();

}  // namespace
}  // namespace quandrel
