#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pointer/local_display_layout.h"
#include "engine/pointer/workspace_pointer_capture.h"
#include "engine/pointer/workspace_pointer_controller.h"
#include "platform/fake/fake_permission_probe.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel::testing {

// The kinds of the route messages the controller sends.
inline constexpr std::string_view kInput = "controlInput";
inline constexpr std::string_view kHeartbeat = "controlHeartbeat";
inline constexpr std::string_view kEnd = "controlEnd";

// A reported status as the tests' event lists name it ("status:<name>").
inline std::string statusEvent(WorkspacePointerStatus status) {
  switch (status) {
    case WorkspacePointerStatus::paused:
      return "status:paused";
    case WorkspacePointerStatus::waiting:
      return "status:waiting";
    case WorkspacePointerStatus::ready:
      return "status:ready";
    case WorkspacePointerStatus::needsPermission:
      return "status:needsPermission";
    case WorkspacePointerStatus::retrying:
      return "status:retrying";
  }
  return "status:?";
}

// A capture the test drives: it records what the controller asks of it and
// calls its callbacks when the test says so, on the test's thread.
class FakeWorkspacePointerCapture final : public WorkspacePointerCapture {
public:
  struct Update {
    std::vector<WorkspacePointerTarget> targets;
    bool withSource = false;
  };

  void runOn(std::shared_ptr<ExclusiveEngineQueue> queue) override { host = std::move(queue); }
  void connect(Callbacks callbacks) override { callbacks_ = std::move(callbacks); }
  void start(std::function<void(bool)> completion) override { startCompletion = std::move(completion); }
  void stop() override { ++stops; }
  void update(std::vector<WorkspacePointerTarget> targets, std::optional<DisplayPacket> source,
              std::optional<std::vector<LocalWorkspaceDisplay>>, std::optional<std::vector<DevicePlacement>>) override {
    updates.push_back({std::move(targets), source.has_value()});
  }
  void setLayoutSyncPeers(std::set<Uuid> peers) override { layoutSyncPeers = std::move(peers); }
  DisplayPacket source() const override { return sourceDisplay; }
  void confirmEntry(const Uuid& peer, const Uuid& token) override { confirmed.emplace_back(peer, token); }
  void enterDesktop(const Uuid& peer, Point, std::function<void(bool)> completion) override {
    entries.push_back(peer);
    completion(acceptEntry);
  }
  void cancelHandoff(std::optional<Point>, std::function<void()> completion) override {
    ++cancels;
    if (active) {
      const Uuid peer = *std::exchange(active, std::nullopt);
      if (callbacks_.onReturned) callbacks_.onReturned(peer);
    }
    completion();
  }
  void setSystemCursorPresentation(const Uuid& peer, bool visible) override { cursor.emplace_back(peer, visible); }

  // Reports as the capture's thread would.
  void finishStart(bool ok) { std::exchange(startCompletion, nullptr)(ok); }
  void packet(const Uuid& peer, const InputPacket& packet) { callbacks_.onPacket(peer, packet); }
  void entryPacket(const Uuid& peer, const Uuid& token, const InputPacket& packet) {
    callbacks_.onEntryPacket(peer, token, packet);
  }
  void activate(const Uuid& peer) {
    active = peer;
    callbacks_.onActivated(peer);
  }
  void returnFrom(const Uuid& peer) {
    active.reset();
    callbacks_.onReturned(peer);
  }
  void emergencyStop() { callbacks_.onEmergencyStop(); }
  void entryTimedOut(const Uuid& peer, const Uuid& lease) { callbacks_.onEntryTimedOut(peer, lease); }
  void stopped() { callbacks_.onStopped(); }

  std::function<void(bool)> startCompletion;
  // The queue the capture's thread was asked to run on, if any.
  std::shared_ptr<ExclusiveEngineQueue> host;
  std::vector<Update> updates;
  std::set<Uuid> layoutSyncPeers;
  std::vector<std::pair<Uuid, Uuid>> confirmed;
  std::vector<Uuid> entries;
  std::vector<std::pair<Uuid, bool>> cursor;
  std::optional<Uuid> active;
  DisplayPacket sourceDisplay{0, 0, 1440, 900};
  bool acceptEntry = true;
  int stops = 0;
  int cancels = 0;

private:
  Callbacks callbacks_;
};

// A controller on a drainable queue, a manual clock and fake captures, with
// every message it sends and every callback it reports recorded.
class WorkspacePointerControllerTest : public ::testing::Test {
public:
  static constexpr DisplayPacket kSource{0, 0, 1440, 900};
  static constexpr DisplayPacket kPeerDisplay{0, 0, 1920, 1080};

  WorkspacePointerControllerTest() {
    controller = WorkspacePointerController::make({
        .makeQueue = ManualEngineQueue::factory(queue, clock, idle),
        .mainQueue = main,
        .send = [this](const Uuid& to, WireMessage message) { sent.emplace_back(to, std::move(message)); },
        .makeCapture =
            [this](const DisplayPacket&, const std::vector<WorkspacePointerTarget>& targets,
                   const std::vector<LocalWorkspaceDisplay>&, const std::vector<DevicePlacement>&)
            -> std::shared_ptr<WorkspacePointerCapture> {
          built.push_back(targets);
          if (refuseCapture) return nullptr;
          captures.push_back(std::make_shared<FakeWorkspacePointerCapture>());
          return captures.back();
        },
        .permissions = permissions,
        .secureInputActive = [this] { return secureInput; },
        .mainDisplayBounds = [] { return kSource; },
    });
    controller->onStatus = [this](WorkspacePointerStatus status) { events.push_back(statusEvent(status)); };
    controller->onTargetLost = [this](const Uuid& peer) { events.push_back("lost:" + name(peer)); };
    controller->onTargetReady = [this](const Uuid& peer, const Uuid&) { events.push_back("ready:" + name(peer)); };
    controller->onActivated = [this](const Uuid& peer) { events.push_back("activated:" + name(peer)); };
    controller->onReturned = [this](const Uuid& peer) { events.push_back("returned:" + name(peer)); };
    controller->onPresentationDisplay = [this](const DisplayPacket&) { events.push_back("display"); };
    controller->onEmergencyStop = [this] { events.push_back("emergency"); };
    controller->prepareClipboardPaste = [this](const Uuid&, std::function<void(bool)> completion) {
      pasteCompletions.push_back(std::move(completion));
    };
  }

  std::string name(const Uuid& peer) const {
    if (peer == a) return "A";
    if (peer == b) return "B";
    return "?";
  }
  static WorkspacePointerTarget target(const Uuid& peer, const Uuid& lease,
                                       DevicePlacement placement = DevicePlacement::right) {
    return {peer, lease, placement, kPeerDisplay, RemoteScreenScaling::fit, true};
  }

  // Runs everything due now on the controller and main queues.
  void settle() {
    std::size_t ran = 0;
    do {
      clock.runDue();
      ran = queue.drain();
      ran += main.drain();
    } while (ran > 0);
  }
  // Moves virtual time on in 1 ms steps, so that timers rescheduled by the
  // work they run keep their period.
  void advance(double seconds) {
    const int steps = static_cast<int>(seconds * 1000 + 0.5);
    for (int i = 0; i < steps; ++i) {
      clock.advance(0.001);
      settle();
    }
  }
  // Moves time on while `a` answers every 200 ms.
  void answerFor(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / 0.2 + 0.5); ++i) {
      advance(0.2);
      controller->acknowledged(a, leaseA, std::nullopt);
    }
    settle();
  }
  void update(std::vector<WorkspacePointerTarget> targets) {
    controller->update(std::move(targets), kSource, {}, {});
    settle();
  }
  FakeWorkspacePointerCapture& capture() { return *captures.back(); }
  // Targets `a` (and `b` when asked) with a started capture; confirms them
  // when asked. Clears what that recorded.
  void startRoutes(bool withB = false, bool confirm = true) {
    std::vector<WorkspacePointerTarget> list{target(a, leaseA)};
    if (withB) list.push_back(target(b, leaseB, DevicePlacement::left));
    update(list);
    capture().finishStart(true);
    settle();
    if (confirm) {
      controller->acknowledged(a, leaseA, std::nullopt);
      if (withB) controller->acknowledged(b, leaseB, std::nullopt);
      settle();
    }
    sent.clear();
    events.clear();
  }
  // The messages sent to `peer` of `kind` (all kinds when empty).
  std::vector<WireMessage> to(const Uuid& peer, std::string_view kind = {}) const {
    std::vector<WireMessage> list;
    for (const auto& [where, message] : sent) {
      if (where == peer && (kind.empty() || message.kind == kind)) list.push_back(message);
    }
    return list;
  }
  std::vector<std::string> kinds(const Uuid& peer) const {
    std::vector<std::string> list;
    for (const auto& message : to(peer)) list.push_back(message.kind);
    return list;
  }

  DrainableMainQueue queue;
  DrainableMainQueue main;
  ManualScheduler clock{100};
  SerialQueue idle{"test.idle"};
  platform::FakePermissionProbe permissions;
  bool secureInput = false;
  bool refuseCapture = false;
  std::vector<std::shared_ptr<FakeWorkspacePointerCapture>> captures;
  std::vector<std::vector<WorkspacePointerTarget>> built;
  std::vector<std::pair<Uuid, WireMessage>> sent;
  std::vector<std::string> events;
  std::vector<std::function<void(bool)>> pasteCompletions;
  std::shared_ptr<WorkspacePointerController> controller;
  Uuid a = Uuid::random();
  Uuid b = Uuid::random();
  Uuid leaseA = Uuid::random();
  Uuid leaseB = Uuid::random();
};

}  // namespace quandrel::testing
