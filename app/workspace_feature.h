#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/control_channel.h"
#include "app/workspace_peers.h"
#include "app/workspace_publication.h"
#include "app/workspace_settings.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/settings/workspace_runtime_policy.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/trusted_peer.h"
#include "engine/wire/control_protocol_message.h"
#include "engine/wire/wire_message.h"
#include "engine/wire/workspace_access.h"
#include "runtime/engine_queue.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// Every peer's effective rules, in peer order.
using WorkspaceRules = std::vector<std::pair<Uuid, WorkspaceRuntimePolicy>>;

// What the workspace's kernel does for its features: the master switches,
// the rules and the standing records it sends to peers. Implemented by the
// kernel (WorkspaceModel); main queue only.
class WorkspaceRuntime {
public:
  virtual ~WorkspaceRuntime() = default;

  // The listening switch is on and the engines run.
  virtual bool runtimeStarted() const = 0;
  // Every grant sharing needs is present.
  virtual bool permissionsGranted() const = 0;
  virtual void setListening(bool on) = 0;
  // Pauses pointer and keyboard sharing, leaving the lanes connected.
  virtual void pauseInput() = 0;
  // Computes every peer's rules again, publishes them and hands them to the
  // features (WorkspaceFeature::rulesApplied); sends changed access records.
  virtual void applyRules() = 0;
  // Sends the peer this device's access record (`force`: even unchanged).
  virtual void sendAccess(const Uuid& peer, bool force) = 0;
  // Sends the peer this device's workspace record (displays, name, update
  // metadata, access and screen environment), as on connection.
  virtual void sendMetadata(const Uuid& peer) = 0;
  // The peer this device controls changed (none: control came back); every
  // feature hears it.
  virtual void controlChanged(const std::optional<Uuid>& peer) = 0;
  // The paired devices or their addresses changed: every lane is given the
  // trusted peers and their direct-connection hints again.
  virtual void peersChanged() = 0;
  // A peer was forgotten (its records are gone): every feature lets go of it.
  virtual void peerForgotten(const Uuid& peer) = 0;
  // The name this device announces: the local name, else the computer's.
  virtual std::string advertisedName() const = 0;
  // Adds what every feature carries on the workspace records
  // (WorkspaceFeature::describe).
  virtual void describe(WireMessage& message) const = 0;
  // Wants the permission set-up on screen.
  virtual void presentPermissionSetup() = 0;
  // The peer's screen hand-off mode was saved: every feature hears it.
  virtual void screenHandoffModeChanged(const Uuid& peer) = 0;
};

// What a feature is given: the kernel's small parts and the queues it runs
// on. Every member outlives the features.
struct WorkspaceContext {
  WorkspacePublication& publication;
  WorkspaceSettings& settings;
  WorkspacePeers& peers;
  ControlChannel& control;
  WorkspaceRuntime& runtime;
  std::shared_ptr<const DeviceIdentity> identity;
  MainQueue& mainQueue;
  // Makes the engines' queues.
  EngineQueueFactory makeQueue;
  // Uptime; timers fire on any thread (features use `later`).
  Scheduler& clock;
  DiagnosticRecorder& recorder;
  const Logger& logger;
};

// One capability of the workspace (presence, clipboard, files, ...): its
// engines, its slice of the published state, its operations, and how it
// follows the workspace's life cycle. The kernel calls the hooks on every
// feature in the system's order; a feature overrides what concerns it.
//
// Threads: main queue only. Callbacks a feature hands to its engines hold it
// weakly (`weakly`, `guarded`): one that finds it gone does nothing.
class WorkspaceFeature {
public:
  explicit WorkspaceFeature(WorkspaceContext& context) : context_(context) {}
  virtual ~WorkspaceFeature() = default;
  WorkspaceFeature(const WorkspaceFeature&) = delete;
  WorkspaceFeature& operator=(const WorkspaceFeature&) = delete;

  // --- the life cycle, in the order the kernel goes through it ---
  // Every feature exists: the last steps of construction, before listening.
  virtual void prepare() {}
  // Listening was switched on the first time, at the end of the start.
  virtual void started() {}
  // Listening was switched on (the engines may not run yet: permissions).
  virtual void listening() {}
  // The engines start, before the rules are applied.
  virtual void runtimeStarted() {}
  // Every peer's rules, after they were published in the state's `rules`.
  virtual void rulesApplied(const WorkspaceRules&) {}
  // What peers may do here may have changed (rules, listening, a pause, a
  // forgotten peer): leases granted to peers are checked again.
  virtual void authorizationChanged() {}
  // Listening was switched off: the engines stop and forget their peers.
  virtual void stopped() {}
  // Pointer and keyboard sharing pause (`preservingConnections`: the lanes
  // stay up), and resume.
  virtual void inputPaused(bool /*preservingConnections*/) {}
  virtual void inputResumed() {}
  // The 15 s housekeeping while the engines run.
  virtual void maintenance() {}
  // A peer's control connection is ready (`epoch`: its connection), closed.
  virtual void peerConnected(const Uuid& /*peer*/, const Uuid& /*epoch*/) {}
  virtual void peerClosed(const Uuid& /*peer*/) {}
  // A peer's records are gone.
  virtual void peerForgotten(const Uuid& /*peer*/) {}
  // The peer's settings were reset to their defaults.
  virtual void peerReset(const Uuid& /*peer*/) {}
  // The trusted peers changed: lanes take them.
  virtual void peersChanged(const std::vector<TrustedPeer>& /*peers*/) {}
  // Each peer's best announced host, for lanes that connect directly when
  // discovery does not find the peer.
  virtual void connectionHints(const std::vector<std::pair<TrustedPeer, std::string>>& /*hosts*/) {}
  // This device's displays changed.
  virtual void displaysChanged() {}
  // The peer's access record changed (`previous`: the one before, if any);
  // the new one is in the state.
  virtual void accessChanged(const Uuid& /*peer*/, const std::optional<WorkspaceAccess>& /*previous*/) {}
  // The peer this device controls changed.
  virtual void controlChanged(const std::optional<Uuid>& /*peer*/) {}
  // The peer's screen hand-off mode changed (it was saved).
  virtual void screenHandoffModeChanged(const Uuid& /*peer*/) {}
  // The network path changed.
  virtual void networkChanged() {}
  // The program is terminating: stop at once, awaiting nothing.
  virtual void terminating() {}
  // A control message admitted within the peer's connection; true when the
  // feature took it (no later feature sees it).
  virtual bool receive(const Uuid& /*peer*/, const WireMessage& /*message*/, const ControlProtocolMessage& /*admitted*/) {
    return false;
  }
  // Adds what this feature carries on the workspace records ("workspaceDisplay",
  // update metadata and status).
  virtual void describe(WireMessage& /*message*/) const {}
  // The workspace record and access record went to a newly connected peer
  // (or one asked again): what follows them goes now.
  virtual void metadataSent(const Uuid& /*peer*/) {}

protected:
  const WorkspaceState& state() const { return context_.publication.state(); }
  const WorkspacePreferences& preferences() const { return context_.settings.preferences(); }
  template <typename Mutation>
  void change(Mutation&& mutation) {
    context_.publication.change(std::forward<Mutation>(mutation));
  }
  void announce() { context_.publication.announce(); }
  void showError(WorkspaceAlert alert) { context_.publication.showError(std::move(alert)); }
  void showNotice(WorkspaceAlert notice) { context_.publication.showNotice(std::move(notice)); }
  void send(const Uuid& peer, WireMessage message) { context_.control.send(peer, std::move(message)); }
  const Logger& logger() const { return context_.logger; }
  double now() const { return context_.clock.now(); }

  // Runs `work` on the main queue `seconds` from now while this feature lives.
  std::shared_ptr<WorkItem> later(double seconds, std::function<void()> work);
  // Runs `work` on a later turn of the main queue while this feature lives.
  void nextTurn(std::function<void()> work);
  // `work` as a callback that runs only while this feature lives.
  template <typename... Args, typename Work>
  std::function<void(Args...)> guarded(Work work) const {
    return [life = std::weak_ptr<const bool>(life_), work = std::move(work)](Args... args) {
      if (life.lock()) work(args...);
    };
  }
  // A callback for an engine: runs `handler` on this feature while it lives.
  template <typename Self, typename... Args>
  std::function<void(Args...)> weakly(void (Self::*handler)(Args...)) {
    return [life = std::weak_ptr<const bool>(life_), self = static_cast<Self*>(this), handler](Args... args) {
      if (life.lock()) (self->*handler)(args...);
    };
  }
  std::weak_ptr<const bool> life() const { return life_; }

  WorkspaceContext& context_;

private:
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

}  // namespace quandrel
