// bench-links: quandrel_transport quandrel_input quandrel_platform_xcb quandrel_platform_fake
// One key event end to end between two machines' lanes on loopback: the
// controlling side's `send` of a "controlInput" key, over the nested DTLS
// input lane, into the controlled side's input receiver (decode, epoch and
// lease checks, ordered work), posted through XTEST with a flush against a
// private Xvfb, until a second client of that display sees the key through
// XInput 2. One key in flight at a time; key down and key up alternate.
//
// In the same run and over the same lanes, the lane's own round trip: a
// "controlInput" sent one way and echoed straight back from the other
// side's lane queue, with no receiver and no display involved. Both are
// printed beside the goal: p50 under 1 ms, p99 under 3 ms.
#include <benchmark/benchmark.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "engine/input/native_input_receiver.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/tls_network.h"
#include "engine/transport/peer_transport.h"
#include "engine/wire/records/native_input_codec.h"
#include "platform/linux/testing/xi_observer.h"
#include "platform/linux/xcb/cursor_control_xcb.h"
#include "platform/linux/xcb/event_poster_xcb.h"
#include "platform/linux/xcb/permission_probe_xcb.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using platform::NativeEvent;

constexpr double kGoalP50Microseconds = 1000;
constexpr double kGoalP99Microseconds = 3000;
constexpr auto kPatience = std::chrono::seconds(5);

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The display of the controlled side, its X11 services and the observing
// client.
class ControlledDisplay {
public:
  explicit ControlledDisplay(std::string& problem) {
    if (!testing::xvfbInstalled()) {
      problem = "Xvfb is not installed";
      return;
    }
    folder_ = std::filesystem::temp_directory_path() / ("quandrel-e2e-input-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    display_.emplace(folder_, problem);
    if (!problem.empty()) return;
    observer_.emplace(display_->name());
    auto connection = platform::XcbConnection::shared(platform::XcbRole::input, display_->name());
    if (!connection) {
      problem = connection.error().reason;
      return;
    }
    auto poster = platform::EventPosterXcb::make(*connection);
    auto cursor = platform::CursorControlXcb::make(*connection);
    auto permissions = platform::PermissionProbeXcb::make(*connection);
    if (!poster || !cursor || !permissions || !observer_->ok()) {
      problem = "the display lacks XTEST or XInput 2.2";
      return;
    }
    connection_ = *connection;
    poster_ = std::move(*poster);
    cursor_ = std::move(*cursor);
    permissions_ = std::move(*permissions);
  }
  ~ControlledDisplay() {
    poster_.reset();
    cursor_.reset();
    permissions_.reset();
    connection_.reset();
    observer_.reset();
    display_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  platform::EventPoster& poster() { return *poster_; }
  platform::CursorControl& cursor() { return *cursor_; }
  platform::PermissionProbe& permissions() { return *permissions_; }

  // Blocks until the observer reads the key event of XInput 2 with `type`
  // (XCB_INPUT_KEY_PRESS or _RELEASE); false when the display went away.
  bool awaitKey(std::uint16_t type) {
    xcb_connection_t* c = observer_->client().get();
    const auto* xinput = xcb_get_extension_data(c, &xcb_input_id);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
      bool seen = false;
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        seen = generic->extension == xinput->major_opcode && generic->event_type == type;
      }
      std::free(event);
      if (seen) return true;
    }
    return false;
  }

private:
  std::filesystem::path folder_;
  std::optional<testing::VirtualDisplay> display_;
  std::optional<testing::XiObserver> observer_;
  std::shared_ptr<platform::XcbConnection> connection_;
  std::unique_ptr<platform::EventPosterXcb> poster_;
  std::unique_ptr<platform::CursorControlXcb> cursor_;
  std::unique_ptr<platform::PermissionProbeXcb> permissions_;
};

// Controlling side `a` and controlled side `b`, connected on loopback, with
// b's input receiver fed from its lane as the workspace model feeds it.
class Machines {
public:
  Machines() : display_(problem_) {
    if (!problem_.empty()) return;
    drainer_ = std::thread([this] {
      while (!stopping_) main_.waitAndDrain(0.05);
    });
    receiver_ = NativeInputReceiver::make({
        .makeQueue = SerialEngineQueue::factory(),
        .mainQueue = main_,
        .poster = display_.poster(),
        .permissions = display_.permissions(),
        .cursor = display_.cursor(),
    });
    a_ = make(identityA_);
    b_ = make(identityB_);
    wire();
    a_->updateTrust({testing::trustedPeer(*identityB_)});
    b_->updateTrust({testing::trustedPeer(*identityA_)});
    a_->start();
    b_->start();
    if (!connect()) problem_ = "the lanes did not connect over the input lane";
  }

  ~Machines() {
    if (receiver_) receiver_->stop(false);
    a_.reset();
    b_.reset();
    receiver_.reset();
    stopping_ = true;
    if (drainer_.joinable()) drainer_.join();
  }

  const std::string& problem() const { return problem_; }

  // a's key to b's display; microseconds, negative when it was not seen.
  double keyToDisplay(bool down) {
    if (!leaseHeld()) return -1;
    InputPacket key(down ? NativeEvent::kKeyDown : NativeEvent::kKeyUp);
    key.key = platform::VirtualKey::kA;
    const auto start = Clock::now();
    a_->send(WireMessage(WireCommand::controlInput, std::nullopt, ++sequence_, key, lease_), identityB_->id());
    if (!display_.awaitKey(down ? XCB_INPUT_KEY_PRESS : XCB_INPUT_KEY_RELEASE)) return -1;
    return microsecondsSince(start);
  }

  // a's key to b's lane queue and straight back to a's; microseconds,
  // negative after kPatience.
  double laneRoundTrip() {
    InputPacket key(NativeEvent::kKeyDown);
    key.key = platform::VirtualKey::kA;
    const std::uint64_t mark = ++echoMark_;
    const auto start = Clock::now();
    a_->send(WireMessage(WireCommand::controlInput, std::nullopt, mark, key, echoLease_), identityB_->id());
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return echoed_ >= mark; })) return -1;
    return microsecondsSince(start);
  }

private:
  std::shared_ptr<PeerTransport> make(const std::shared_ptr<const DeviceIdentity>& identity) {
    return testing::makeLoopbackControlLane(identity, network_, main_, pathObserver_);
  }

  // b hands the route's messages to its receiver on its lane queue and
  // echoes the round-trip probes (their own lease) back to a.
  void wire() {
    b_->onListening = [this](std::uint16_t port) { port_ = port; };
    b_->inputLane()->onListening = [this](std::uint16_t port) { inputPort_ = port; };
    b_->onReady = [this](const Uuid& peer, const Uuid& epoch) {
      receiver_->connected(peer, epoch);
      receiver_->setAuthorization({peer});
      std::lock_guard lock(mutex_);
      epoch_ = epoch;
      changed_.notify_all();
    };
    b_->onRealtimeMessage = [this](const Uuid& peer, const WireMessage& message) {
      if (message.lease == echoLease_) {
        b_->send(WireMessage(WireCommand::controlInput, std::nullopt, message.sequence, message.input, echoLease_),
                 peer);
      } else {
        receiver_->receive(peer, message);
      }
      return true;
    };
    a_->onInputRoute = [this](const Uuid&, std::string_view route) {
      std::lock_guard lock(mutex_);
      onDatagrams_ = route == InputRoute::kRouteDatagram;
      changed_.notify_all();
    };
    a_->onRealtimeMessage = [this](const Uuid&, const WireMessage& message) {
      std::lock_guard lock(mutex_);
      echoed_ = std::max(echoed_, message.sequence.value_or(0));
      changed_.notify_all();
      return true;
    };
  }

  // a dials b's lanes; true once a's input route to b runs on datagrams.
  bool connect() {
    const auto deadline = Clock::now() + kPatience;
    while ((port_ == 0 || inputPort_ == 0) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    a_->connect(testing::trustedPeer(*identityB_), net::Endpoint::loopback(port_));
    a_->inputLane()->connect(testing::trustedPeer(*identityB_), net::Endpoint::loopback(inputPort_));
    // Until the input lane's hello is through, input goes by the stream.
    for (int i = 0; i < 500; ++i) {
      if (laneRoundTrip() >= 0) {
        std::lock_guard lock(mutex_);
        if (onDatagrams_ && epoch_) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The lease of b granted to a; asked for again after the receiver's
  // watchdog ended it (between benchmark runs).
  bool leaseHeld() {
    if (leaseUsed_ && Clock::now() - lastKey_ < std::chrono::milliseconds(300)) {
      lastKey_ = Clock::now();
      return true;
    }
    Uuid epoch;
    {
      std::lock_guard lock(mutex_);
      epoch = *epoch_;
    }
    lease_ = Uuid::random();
    sequence_ = 0;
    std::promise<bool> granted;
    receiver_->begin(identityA_->id(), epoch, lease_, false, DesktopDeparturePolicy::legacy(),
                     [&granted](bool ok) { granted.set_value(ok); });
    auto answer = granted.get_future();
    if (answer.wait_for(kPatience) != std::future_status::ready || !answer.get()) return false;
    leaseUsed_ = true;
    lastKey_ = Clock::now();
    return true;
  }

  std::string problem_;
  testing::QuietPathObserver pathObserver_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
  ControlledDisplay display_;
  std::atomic<bool> stopping_{false};
  std::thread drainer_;
  std::shared_ptr<NativeInputReceiver> receiver_;
  std::shared_ptr<const DeviceIdentity> identityA_ = testing::makeScratchIdentity();
  std::shared_ptr<const DeviceIdentity> identityB_ = testing::makeScratchIdentity();
  std::shared_ptr<PeerTransport> a_;
  std::shared_ptr<PeerTransport> b_;
  std::atomic<std::uint16_t> port_{0};
  std::atomic<std::uint16_t> inputPort_{0};

  // Measuring thread only.
  Uuid lease_ = Uuid::random();
  std::uint64_t sequence_ = 0;
  bool leaseUsed_ = false;
  Clock::time_point lastKey_;
  const Uuid echoLease_ = Uuid::random();
  std::uint64_t echoMark_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Uuid> epoch_;
  bool onDatagrams_ = false;
  std::uint64_t echoed_ = 0;
};

Machines& machines() {
  static Machines shared;
  return shared;
}

using bench::percentile;

void BM_InputKeySendToDisplayOverDtls(benchmark::State& state) {
  Machines& pair = machines();
  if (!pair.problem().empty()) {
    state.SkipWithError(pair.problem().c_str());
    return;
  }
  std::vector<double> endToEnd, roundTrips;
  bool down = true;
  for (auto _ : state) {
    const double key = pair.keyToDisplay(down);
    const double lane = pair.laneRoundTrip();
    if (key < 0 || lane < 0) {
      state.SkipWithError("a key was refused or never seen");
      break;
    }
    down = !down;
    state.SetIterationTime(key / 1e6);
    endToEnd.push_back(key);
    roundTrips.push_back(lane);
  }
  if (!down) (void)pair.keyToDisplay(false);
  if (endToEnd.empty()) return;
  std::sort(endToEnd.begin(), endToEnd.end());
  std::sort(roundTrips.begin(), roundTrips.end());
  state.counters["p50_us"] = percentile(endToEnd, 0.50);
  state.counters["p99_us"] = percentile(endToEnd, 0.99);
  state.counters["max_us"] = endToEnd.back();
  state.counters["goal_p50_us"] = kGoalP50Microseconds;
  state.counters["goal_p99_us"] = kGoalP99Microseconds;
  state.counters["lane_rtt_p50_us"] = percentile(roundTrips, 0.50);
  state.counters["lane_rtt_p99_us"] = percentile(roundTrips, 0.99);
  state.counters["goals_met"] =
      percentile(endToEnd, 0.50) < kGoalP50Microseconds && percentile(endToEnd, 0.99) < kGoalP99Microseconds ? 1 : 0;
}
BENCHMARK(BM_InputKeySendToDisplayOverDtls)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace
}  // namespace quandrel
