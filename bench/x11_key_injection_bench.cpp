// bench-links: quandrel_wire quandrel_platform_xcb
// Receive-to-inject latency of one key event on the receiving side, as far
// as the X11 backend goes: decode a "QDI1" key packet (BinaryInput), take its
// input packet to the event to post (NativeInputCodec validates it), post it
// through XTEST with a flush (EventPosterXcb), and wait until a second client
// of the same display sees the key through XInput 2. Against a private Xvfb;
// key down and key up alternate, one event in flight at a time. Printed
// beside the goal: p50 under 200 microseconds.
#include <benchmark/benchmark.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "bench/percentiles.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/records/native_input_codec.h"
#include "engine/wire/wire_message.h"
#include "platform/linux/testing/xi_observer.h"
#include "platform/linux/xcb/event_poster_xcb.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using platform::NativeEvent;

constexpr double kGoalP50Microseconds = 200;

Bytes keyPacket(std::uint32_t type, std::uint64_t delivery) {
  InputPacket key(type);
  key.key = platform::VirtualKey::kA;
  const Uuid epoch = Uuid::random();
  return BinaryInput::encode({epoch, delivery, WireMessage(WireCommand::controlInput, epoch, delivery, key, Uuid::random())});
}

// A private display, the poster on its shared input connection and the
// observing client.
class Bench {
public:
  Bench() {
    if (!testing::xvfbInstalled()) {
      problem_ = "Xvfb is not installed";
      return;
    }
    folder_ = std::filesystem::temp_directory_path() / "quandrel-x11-bench";
    std::filesystem::create_directories(folder_);
    display_.emplace(folder_, problem_);
    if (!problem_.empty()) return;
    observer_.emplace(display_->name());
    auto connection = platform::XcbConnection::shared(platform::XcbRole::input, display_->name());
    auto poster = connection ? platform::EventPosterXcb::make(*connection) : std::unexpected(connection.error());
    if (!observer_->ok() || !poster) {
      problem_ = poster ? "the observer could not select XInput 2 events" : poster.error().reason;
      return;
    }
    connection_ = *connection;
    poster_ = std::move(*poster);
  }
  ~Bench() {
    poster_.reset();
    connection_.reset();
    observer_.reset();
    display_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& problem() const { return problem_; }

  // One packet from bytes to the observer; microseconds, or negative when
  // the packet was refused or the display went away.
  double roundOne(const Bytes& packet) {
    const auto start = Clock::now();
    const BinaryInput::Envelope envelope = BinaryInput::decode(packet);
    if (!envelope.message || !envelope.message->input) return -1;
    const std::optional<NativeEvent> event = NativeInputCodec::event(*envelope.message->input);
    if (!event || !poster_->post(*event, NativeInputCodec::deliveryTap(event->type))) return -1;
    if (!awaitKey()) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }

private:
  // Blocks until the observer reads a key event of XInput 2.
  bool awaitKey() {
    xcb_connection_t* c = observer_->client().get();
    const auto* xinput = xcb_get_extension_data(c, &xcb_input_id);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
      bool key = false;
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        key = generic->extension == xinput->major_opcode &&
              (generic->event_type == XCB_INPUT_KEY_PRESS || generic->event_type == XCB_INPUT_KEY_RELEASE);
      }
      std::free(event);
      if (key) return true;
    }
    return false;
  }

  std::filesystem::path folder_;
  std::string problem_;
  std::optional<testing::VirtualDisplay> display_;
  std::optional<testing::XiObserver> observer_;
  std::shared_ptr<platform::XcbConnection> connection_;
  std::unique_ptr<platform::EventPosterXcb> poster_;
};

void BM_X11KeyReceiveToInject(benchmark::State& state) {
  Bench bench;
  if (!bench.problem().empty()) {
    state.SkipWithError(bench.problem().c_str());
    return;
  }
  const Bytes down = keyPacket(NativeEvent::kKeyDown, 1);
  const Bytes up = keyPacket(NativeEvent::kKeyUp, 2);
  std::vector<double> samples;
  bool pressed = false;
  for (auto _ : state) {
    const double microseconds = bench.roundOne(pressed ? up : down);
    if (microseconds < 0) {
      state.SkipWithError("a key was refused or never seen");
      break;
    }
    pressed = !pressed;
    state.SetIterationTime(microseconds / 1e6);
    samples.push_back(microseconds);
  }
  if (pressed) (void)bench.roundOne(up);
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return bench::percentile(samples, q); };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = samples.back();
  state.counters["goal_p50_us"] = kGoalP50Microseconds;
  state.counters["p50_met"] = at(0.50) < kGoalP50Microseconds ? 1 : 0;
}
BENCHMARK(BM_X11KeyReceiveToInject)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10000);

}  // namespace
}  // namespace quandrel
