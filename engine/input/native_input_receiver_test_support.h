#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/input/native_input_receiver.h"
#include "engine/wire/records/native_input_codec.h"
#include "platform/fake/fake_cursor_control.h"
#include "platform/fake/fake_event_poster.h"
#include "platform/fake/fake_permission_probe.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel::testing {

// A receiver on fakes, its queue and the main queue drained by the test,
// on virtual time. Records every callback.
class ReceiverFixture : public ::testing::Test {
public:
  struct Peer {
    Uuid id = Uuid::random();
    Uuid epoch = Uuid::random();
    Uuid lease = Uuid::random();
    std::uint64_t sequence = 0;
  };

  // One selection handed to the selection route, answered by the test.
  struct Selection {
    std::string id;
    std::function<bool()> stillWanted;
    std::function<void(bool)> completion;
  };

  ReceiverFixture() { remake(false); }

  void remake(bool windowScoped) {
    receiver.reset();
    receiver = NativeInputReceiver::make({
        .makeQueue = ManualEngineQueue::factory(queue, clock, idle),
        .mainQueue = main,
        .poster = poster,
        .permissions = permissions,
        .cursor = *cursor,
        .selectLayout =
            [this](const std::string& id, std::function<bool()> stillWanted, std::function<void(bool)> completion) {
              selections.push_back({id, std::move(stillWanted), std::move(completion)});
            },
        .windowScopedInput = windowScoped,
    });
    NativeInputReceiver::Callbacks callbacks;
    callbacks.onLeaseEnded = [this](const Uuid& peer, const Uuid& lease) { leaseEnded.emplace_back(peer, lease); };
    callbacks.onEnded = [this] { ++ended; };
    callbacks.onPointerApplied = [this](const Uuid& peer, const Uuid&) { pointerApplied.push_back(peer); };
    callbacks.onWorkspaceDeparted = [this](const Uuid& peer, DesktopDeparturePolicy policy) {
      departed.emplace_back(peer, policy);
    };
    callbacks.onDeparturePolicyChanged = [this](const Uuid& peer, DesktopDeparturePolicy policy) {
      policyChanged.emplace_back(peer, policy);
    };
    callbacks.onLayoutResult = [this](const Uuid&, const Uuid&, bool applied) { layoutResults.push_back(applied); };
    if (entryHooks) {
      callbacks.onWorkspaceEntered = [this](const Uuid& peer) { entered.push_back(peer); };
      callbacks.beforeWorkspaceEntry = [this](std::function<void()> continuation) {
        continuations.push_back(std::move(continuation));
      };
    }
    receiver->setCallbacks(std::move(callbacks));
  }

  // Runs both queues until neither has work.
  void settle() {
    while (queue.drain() + main.drain() > 0) {
    }
  }
  // In steps of 1 ms, so that timers the queue sets while running fire
  // within the span too.
  void advance(double seconds) {
    while (seconds > 1e-9) {
      const double step = std::min(seconds, 0.001);
      clock.advance(step);
      settle();
      seconds -= step;
    }
  }

  // Connects and authorizes `peers`, each asking for a lease; the grants.
  void connect(std::initializer_list<Peer*> peers) {
    std::set<Uuid> ids;
    for (auto* peer : peers) {
      ids.insert(peer->id);
      receiver->connected(peer->id, peer->epoch);
    }
    receiver->setAuthorization(ids);
    settle();
  }
  bool begin(Peer& peer, bool workspace = false, DesktopDeparturePolicy policy = {}) {
    std::optional<bool> granted;
    receiver->begin(peer.id, peer.epoch, peer.lease, workspace, policy, [&](bool g) { granted = g; });
    settle();
    EXPECT_TRUE(granted.has_value());
    return granted.value_or(false);
  }

  WireMessage route(Peer& peer, WireCommand kind, std::optional<InputPacket> packet = std::nullopt) {
    return WireMessage(kind, peer.epoch, ++peer.sequence, std::move(packet), peer.lease);
  }
  void send(Peer& peer, WireMessage message) {
    receiver->receive(peer.id, std::move(message), [this] { ++heartbeats; },
                      [this](const Uuid& entry) { entries.push_back(entry); });
    settle();
  }
  void input(Peer& peer, InputPacket packet) { send(peer, route(peer, WireCommand::controlInput, packet)); }
  void heartbeat(Peer& peer) { send(peer, route(peer, WireCommand::controlHeartbeat)); }

  static InputPacket key(std::uint32_t type, std::uint16_t code, std::uint64_t flags = 0, bool repeat = false) {
    InputPacket packet(type);
    packet.key = code;
    packet.flags = flags;
    packet.repeatKey = repeat;
    return packet;
  }
  static InputPacket mouse(std::uint32_t type, double x, double y, std::uint8_t button = 0) {
    InputPacket packet(type);
    packet.x = x;
    packet.y = y;
    packet.button = button;
    return packet;
  }
  std::vector<std::uint32_t> postedTypes() const {
    std::vector<std::uint32_t> types;
    for (const auto& event : poster.events()) types.push_back(event.type);
    return types;
  }
  // Whether the peer's lease still accepts its input (uses one number).
  bool alive(Peer& peer) {
    const int before = heartbeats;
    heartbeat(peer);
    return heartbeats > before;
  }
  int leaseEndedFor(const Peer& peer) const {
    int count = 0;
    for (const auto& [who, lease] : leaseEnded) count += who == peer.id;
    return count;
  }

  bool entryHooks = false;
  DrainableMainQueue queue;
  DrainableMainQueue main;
  ManualScheduler clock{1000};
  SerialQueue idle{"test.idle"};
  std::shared_ptr<platform::FakeCursorControl> cursor = std::make_shared<platform::FakeCursorControl>();
  platform::FakeEventPoster poster{cursor};
  platform::FakePermissionProbe permissions;
  std::shared_ptr<NativeInputReceiver> receiver;

  std::vector<Selection> selections;
  std::vector<std::pair<Uuid, Uuid>> leaseEnded;
  int ended = 0;
  int heartbeats = 0;
  std::vector<Uuid> entries;
  std::vector<Uuid> pointerApplied;
  std::vector<Uuid> entered;
  std::vector<std::function<void()>> continuations;
  std::vector<std::pair<Uuid, DesktopDeparturePolicy>> departed;
  std::vector<std::pair<Uuid, DesktopDeparturePolicy>> policyChanged;
  std::vector<bool> layoutResults;
};

}  // namespace quandrel::testing
