#pragma once

// A paired device whose control lane a test drives by hand: it records every
// control message the workspace model sends it and sends whatever the test
// writes, so the model's requests, grants and refusals can be read message by
// message.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/workspace_test_support.h"
#include "engine/settings/workspace_preferences_store.h"
#include "engine/wire/wire_command.h"

namespace quandrel::testing {

// The pointer status line of `kind` with `values`, as the state publishes it.
template <typename Kind>
PointerStatusLine pointerStatus(Kind kind, std::vector<std::string> values = {}) {
  return PointerStatusLine(UserText<Kind>(kind, std::move(values)));
}

class ScriptedPeer {
public:
  ScriptedPeer(std::shared_ptr<net::FakeFabric> fabric, std::uint8_t address, ManualScheduler& clock,
               SerialQueue& idle)
      : address_(deviceAddress(address)),
        network_(std::move(fabric), address_, engines_),
        identity_(std::make_shared<DeviceIdentity>(folder_.path())) {
    PeerTransport::Options options;
    options.kind = LaneKind::control;
    options.listenPort = 42470;
    options.serviceType = "_quandrel._tcp";
    options.inputPort = 42476;
    transport_ = PeerTransport::make(identity_, options,
                                     PeerTransport::Services{
                                         .network = network_,
                                         .mainQueue = main_,
                                         .makeQueue = ManualEngineQueue::factory(engines_, clock, idle),
                                         .recorder = recorder_,
                                         .pathObserver = *observer_,
                                     });
    transport_->onMessage = [this](const Uuid&, const WireMessage& message) { received_.push_back(message); };
  }

  ~ScriptedPeer() {
    transport_->stop();
    drain();
  }

  const Uuid& id() const { return identity_->id(); }
  TrustedPeer asPeer(std::string name) const { return TrustedPeer(id(), std::move(name), identity_->certificate(), false); }

  // Trusts `device`, listens, and lets `device` find this peer.
  void pairWith(WorkspaceDevice& device) {
    transport_->updateTrust({device.asPeer("Alpha")});
    transport_->start();
    announce(device);
  }

  // Lets `device` find this peer (again).
  void announce(WorkspaceDevice& device) {
    platform::DiscoveredService service;
    service.instanceName = id().toString();
    service.serviceType = "_quandrel._tcp";
    service.domain = "local.";
    service.host = address_.toString();
    service.port = 42470;
    device.platform.serviceDiscovery().deliver("_quandrel._tcp", {service});
  }

  void send(const Uuid& to, WireMessage message) { transport_->send(std::move(message), to); }

  // The messages received so far of `command`, in order.
  std::vector<WireMessage> received(WireCommand command) const {
    std::vector<WireMessage> found;
    for (const auto& message : received_) {
      if (message.command() == command) found.push_back(message);
    }
    return found;
  }
  void clear() { received_.clear(); }

  std::size_t drain() { return engines_.drain() + pathQueue_.drain() + main_.drain(); }

private:
  TestFolder folder_;
  IPv4Address address_;
  DrainableMainQueue main_;
  DrainableMainQueue engines_;
  DrainableMainQueue pathQueue_;
  net::FakeNetwork network_;
  DiagnosticRecorder recorder_;
  platform::FakePlatform platform_;
  std::shared_ptr<SharedNetworkPathObserver> observer_ = SharedNetworkPathObserver::create(pathQueue_, platform_);
  std::shared_ptr<const DeviceIdentity> identity_;
  std::shared_ptr<PeerTransport> transport_;
  std::vector<WireMessage> received_;
};

// Devices and scripted peers on one fabric and one clock; `run` moves the
// clock in steps of `runStep_`, letting every queue settle after each.
class ScriptedWorkspaceTest : public WorkspaceTest {
protected:
  ScriptedPeer& addScripted(std::uint8_t address) {
    scripted_.push_back(std::make_unique<ScriptedPeer>(fabric_, address, clock_, idle_));
    return *scripted_.back();
  }
  // Ends a scripted peer's lane as a vanished machine would; `s` is gone.
  void cut(ScriptedPeer& s) {
    std::erase_if(scripted_, [&](const auto& peer) { return peer.get() == &s; });
  }

  void settle() {
    for (int round = 0; round < 10000; ++round) {
      std::size_t ran = 0;
      for (auto& peer : scripted_) ran += peer->drain();
      pump();
      for (auto& peer : scripted_) ran += peer->drain();
      if (ran == 0) return;
    }
    FAIL() << "queues never settled";
  }

  void run(double seconds) {
    settle();
    for (double done = 0; done + 1e-9 < seconds; done += runStep_) {
      clock_.advance(std::min(runStep_, seconds - done));
      settle();
    }
  }

  double runStep_ = 0.01;

private:
  std::vector<std::unique_ptr<ScriptedPeer>> scripted_;
};


// Two devices side by side on fake input taps: the pointer of one crosses
// into the other once its route is confirmed.
class CrossingWorkspaceTest : public ScriptedWorkspaceTest {
protected:
  using RulesEdit = std::function<void(PeerPreferences&)>;

  // Moves the clock and every device's tap in small steps.
  void play(std::initializer_list<WorkspaceDevice*> devices, double seconds, double step = 0.01) {
    for (double done = 0; done + 1e-9 < seconds; done += step) {
      clock_.advance(step);
      for (auto* device : devices) device->platform.inputTap().scheduler().advance(step);
      settle();
    }
  }

  // Whether a's status line says that it controls a peer (crossing or timed
  // hand-off).
  static bool controlling(WorkspaceDevice& a) {
    const auto& status = a.state().pointer.status;
    const auto* crossing = std::get_if<UserText<PointerStatus>>(&status);
    return (crossing && crossing->kind == PointerStatus::crossingActive) ||
           status == PointerStatusLine(HandoffStatus::timedHandoffActive);
  }

  // The person keeps pushing a's pointer against its right edge until the
  // pointer is on b (at most four pushes).
  void pushIntoB(WorkspaceDevice& a, WorkspaceDevice& b) {
    for (int push = 0; push < 4 && !controlling(a); ++push) {
      a.platform.inputTap().deliver(move(1439, 450, 3));
      for (int wait = 0; wait < 10 && !controlling(a); ++wait) play({&a, &b}, 0.05);
    }
  }

  // The person pushes a's pointer back over b's left edge until it is on a
  // again (at most eight pushes).
  void pushBackToA(WorkspaceDevice& a, WorkspaceDevice& b) {
    for (int push = 0; push < 8 && controlling(a); ++push) {
      a.platform.inputTap().deliver(move(0, 450, -200));
      play({&a, &b}, 0.2);
    }
  }

  static platform::NativeEvent move(double x, double y, double dx) {
    platform::NativeEvent event(platform::NativeEvent::kMouseMoved);
    event.location = {x, y};
    event.setIntegerValue(platform::NativeEventField::mouseDeltaX, static_cast<std::int64_t>(dx));
    event.setIntegerValue(platform::NativeEventField::mouseDeltaY, 0);
    return event;
  }

  // Saves `device`'s rules for `peer`: placed at `cell`, then `edit`ed.
  static void place(const WorkspaceDevice& device, const Uuid& peer, DevicePlacement cell, const RulesEdit& edit = {}) {
    WorkspacePreferences preferences;
    PeerPreferences rules = PeerPreferences::defaults();
    rules.placement = cell;
    rules.edge = cell.fallbackEdge();
    if (edit) edit(rules);
    preferences.set(rules, peer);
    WorkspacePreferencesStore(device.stateFolder()).save(preferences);
  }

  // `b` to the right of `a` (as both see it), connected, `a`'s route to
  // `b` confirmed; `editA` and `editB` change each side's rules first.
  void connectReady(WorkspaceDevice& a, WorkspaceDevice& b, const RulesEdit& editA = {}, const RulesEdit& editB = {}) {
    place(a, b.id(), DevicePlacement::right, editA);
    place(b, a.id(), DevicePlacement::left, editB);
    connectPair(a, b);
    play({&a, &b}, 1.0);
    ASSERT_TRUE(a.state().pointer.inputReady.contains(b.id())) << ::testing::PrintToString(a.state().pointer.status);
  }
};

}  // namespace quandrel::testing
