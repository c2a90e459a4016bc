#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/features/automatic_screen.h"
#include "app/workspace_feature.h"
#include "app/workspace_presence_services.h"
#include "engine/presence/closed_lid_keep_awake.h"
#include "engine/presence/keep_awake_coordinator.h"
#include "engine/presence/screen_environment_monitor.h"
#include "engine/presence/screen_environment_request_loop.h"
#include "engine/wire/records/screen_environment.h"

namespace quandrel {

// Presence between paired devices: keep-awake and closed-lid protection, and
// the screen environment (lid, displays, power) each device reports.
//
// This device owns its own keep-awake setting (published as a
// KeepAwakeState with a revision), answers the requests of its peers and
// accepts their closed-lid claims; towards each peer it shows the peer's
// setting, sends edits that name the revision it saw, and sends a refresh
// request every 15 s (the maintenance tick). An edit waits
// kKeepAwakeEditTimeout for its answer on the same connection.
//
// Every device pushes its screen environment report to its connected peers
// when it changes and answers requests for it. Requests share readings: at
// most one reading is in flight and one queued, every waiting requester
// gets the result of a reading that started after its request, and each
// answer goes out only while the requester is still on the connection it
// asked on. The controlled peer is polled for its report while its screen
// hand-off mode depends on it.
class PresenceFeature final : public WorkspaceFeature {
public:
  // Seconds a keep-awake edit waits for the peer's answer.
  static constexpr double kKeepAwakeEditTimeout = 5;
  // Seconds without an acknowledgement after which a peer no longer counts
  // as confirming.
  static constexpr double kKeepAwakeConfirmationAge = 45;

  struct Links {
    // This device's lid opened or closed: the display layout is read again.
    std::function<void(ScreenEnvironment::Lid lid)> lidChanged;
    // This device's own report suggests it was carried away (true) or
    // arrived (false): proximity scans.
    std::function<void(bool departed)> localMovement;
    AutomaticScreen* screen = nullptr;
  };

  PresenceFeature(WorkspaceContext& context, WorkspacePresenceServices services, EngineQueueFactory makeQueue);
  void setLinks(Links links) { links_ = std::move(links); }

  // Changes this device's own setting (`from`/`expected` absent: this
  // device's person). True when the setting now has the value (the peers
  // then hear it); false when the coordinator refused it or the save failed
  // (which `error` says).
  bool changeLocalKeepAwake(bool enabled, const std::optional<Uuid>& from = std::nullopt,
                            const std::optional<Uuid>& expected = std::nullopt);
  // Asks a connected peer to change its own setting (one edit per peer at a
  // time); the peer's answer or kKeepAwakeEditTimeout resolves it.
  void editRemoteKeepAwake(const Uuid& peer, bool value, bool user);
  // The value a peer's keep-awake toggle shows.
  bool remoteKeepsAwake(const Uuid& peer) const;
  // A change sent to the peer waits for its answer.
  bool remoteKeepAwakePending(const Uuid& peer) const { return awakeEdits_.contains(peer); }
  // Sends a connected peer a refresh request (while listening).
  void refreshKeepAwake(const Uuid& peer);
  // The closed-lid claims in force: the stored claims of paired peers that
  // may control this device and view its screen; none while incoming
  // control is blocked.
  std::set<Uuid> automaticLidClaimPeers() const;
  // Reads the power helper's registration again and brings closed-lid
  // protection up to date (on the next turn of the main queue). Nothing
  // here can install or allow the helper: that takes an administrator.
  void recheckClosedLidProtection();
  // Brings the workspace window forward for the closed-lid set-up.
  std::function<void()> onClosedLidSetupSuggested;
  // This device's screen environment as it reports it to peers: the last
  // reading with its keep-awake and closed-lid fields filled in.
  ScreenEnvironment reportedScreenEnvironment() const;
  // The lid's state as last read.
  ScreenEnvironment::Lid currentLid() const;

  void listening() override { awake_->resume(); }
  void runtimeStarted() override;
  void rulesApplied(const WorkspaceRules& rules) override;
  void stopped() override;
  void maintenance() override;
  void peerConnected(const Uuid& peer, const Uuid& epoch) override;
  void metadataSent(const Uuid& peer) override;
  void peerClosed(const Uuid& peer) override;
  void peerForgotten(const Uuid& peer) override;
  void controlChanged(const std::optional<Uuid>& peer) override;
  void screenHandoffModeChanged(const Uuid& peer) override;
  void peerReset(const Uuid& peer) override;
  void displaysChanged() override { screenEnvironment_->refresh(); }
  // The closed-lid lease is released at once, not after its grace time.
  void terminating() override { closedLid_->configure(false, true); }
  bool receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) override;
  // Keep-awake state travels along with the workspace records and the
  // acknowledgement.
  void describe(WireMessage& message) const override;

private:
  // A peer waiting for this device's screen environment, on the connection
  // epoch its request arrived with (none when unknown).
  struct Waiter {
    Uuid peer;
    std::optional<Uuid> epoch;
    friend bool operator==(const Waiter&, const Waiter&) = default;
  };
  // The one pending keep-awake edit of a peer: its token, the value asked
  // for and whether a person made it.
  struct Edit {
    Uuid token;
    bool value = false;
    bool user = false;
  };

  // Copies the engines' keep-awake and closed-lid state into the published
  // state when it differs.
  void publishPresence();
  // Engine callbacks.
  void keepAwakeChanged();
  void automaticLidProtectionChanged(bool wanted);
  void closedLidChanged();
  void localEnvironmentChanged(const ScreenEnvironment& report);
  void requestScreenEnvironment(const Uuid& peer);
  // Keep-awake messages.
  void receiveKeepAwakeRequest(const Uuid& peer, const WireMessage& message);
  void receiveKeepAwakeState(const Uuid& peer, const WireMessage& message);
  void receiveKeepAwakeAcknowledgement(const Uuid& peer, const WireMessage& message);
  void receiveAutomaticLidKeepAwake(const Uuid& peer, bool enabled);
  void sendKeepAwakeState(const Uuid& peer, const std::optional<Uuid>& token, std::optional<bool> accepted);
  void broadcastKeepAwakeState();
  void keepAwakeEditTimedOut(const Uuid& peer, const Uuid& token, const std::optional<Uuid>& epoch);
  void mirrorKeepAwake(const Uuid& peer, bool manual);
  void setConfirmed(const Uuid& peer, bool confirmed);
  // Hands the peers that are connected and may view this screen to the
  // keep-awake coordinator.
  void updateClosedLidCandidates();
  // Offers the power helper's set-up once per run when a claim needs it.
  void suggestClosedLidSetupIfNeeded();
  // The screen environment on request.
  void receiveScreenEnvironment(const Uuid& peer, const WireMessage& message);
  void answerScreenEnvironmentRequest(const Uuid& peer);
  void startScreenEnvironmentReading();
  void screenEnvironmentRead(std::uint64_t generation, const ScreenEnvironment& report);
  void sendScreenEnvironment(const Uuid& peer, const ScreenEnvironment& report);
  ScreenEnvironment reported(const ScreenEnvironment& report) const;
  // The request loop polls the controlled peer while its mode uses the
  // screen environment.
  void updateScreenEnvironmentTarget();

  WorkspacePresenceServices services_;
  std::unique_ptr<MainQueueScheduler> scheduler_;
  std::unique_ptr<EngineQueue> readQueue_;
  std::shared_ptr<KeepAwakeCoordinator> awake_;
  std::shared_ptr<ClosedLidKeepAwake> closedLid_;
  std::shared_ptr<ScreenEnvironmentMonitor> screenEnvironment_;
  std::shared_ptr<ScreenEnvironmentRequestLoop> screenEnvironmentRequests_;
  Links links_;

  // Keep-awake towards peers.
  std::map<Uuid, Edit> awakeEdits_;
  std::map<Uuid, Uuid> awakeRequests_;
  std::map<Uuid, double> awakeACKTimes_;
  bool closedLidSetupOffered_ = false;
  std::optional<ScreenEnvironment> previousLocalEnvironment_;
  // The peer this device controls.
  std::optional<Uuid> controlled_;

  // Screen environment requests: at most one reading in flight, whose
  // waiters get its result, and the waiters of the one reading queued
  // after it. A reading of an earlier generation (before a stop) is dropped.
  std::vector<Waiter> readingWaiters_;
  std::vector<Waiter> queuedWaiters_;
  bool readingInFlight_ = false;
  std::uint64_t readingGeneration_ = 0;
};

}  // namespace quandrel
