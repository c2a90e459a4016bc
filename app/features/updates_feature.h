#pragma once

#include <memory>
#include <optional>

#include "app/status/updates_status.h"
#include "app/workspace_feature.h"
#include "engine/wire/workspace_installed_version.h"
#include "engine/wire/workspace_update_state.h"
#include "engine/wire/workspace_update_transactions.h"

namespace quandrel {

class UpdateController;

// Software updates of this device and of connected peers: the update
// metadata every workspace record carries, requests to peers with their
// 180 s time-out, the batch that updates every connected peer and then this
// device, and the answers to peers' requests, which run through the update
// front end (inert on a platform without an updater: every request is
// answered "failed" and nothing is downloaded or installed).
class UpdatesFeature final : public WorkspaceFeature {
public:
  // Seconds a request to a peer waits for a finished state.
  static constexpr double kUpdateRequestTimeout = 180.0;
  // Seconds after a connection at which update metadata is asked for again.
  static constexpr double kFirstMetadataRepeat = 2.0;
  static constexpr double kSecondMetadataRepeat = 8.0;

  UpdatesFeature(WorkspaceContext& context, std::optional<WorkspaceInstalledVersion> installedVersion);

  // The program's update front end, held weakly; a batch's local install
  // starts each time it becomes ready.
  void setUpdater(const std::shared_ptr<UpdateController>& updater);
  // The peer is connected, can install on request, has no open request and
  // its access record (absent counts as allowing) allows control.
  bool canUpdateComputer(const Uuid& peer) const;
  // Asks the peer to install its available update; the request closes on a
  // finished state, on the peer's return after installing, or after
  // kUpdateRequestTimeout.
  void updateComputer(const Uuid& peer);
  // Asks every eligible connected peer at once, then installs here once
  // none is pending. Only while the front end can check.
  void updateAllConnected();
  // Gives up waiting for the peers of a batch before this device's turn.
  void stopWaitingForUpdates();
  // Asks every connected peer for its update metadata again.
  void refreshUpdateMetadata();

  void prepare() override;
  void peerConnected(const Uuid& peer, const Uuid& epoch) override;
  void peerClosed(const Uuid& peer) override;
  bool receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) override;
  void describe(WireMessage& message) const override;

private:
  bool updaterReady() const;
  void startLocalBatchUpdateIfReady();
  void installForPeer(const Uuid& peer, const Uuid& token);
  void requestUpdateMetadata(const Uuid& peer);
  void answerUpdateMetadataRequest(const Uuid& peer);
  void recordUpdateMetadata(const Uuid& peer, const WireMessage& message);
  void answerUpdateRequest(const Uuid& peer, const WireMessage& message);
  void recordPeerVersion(const WorkspaceInstalledVersion& version, const Uuid& peer);
  void sendUpdateState(WorkspaceUpdateState state, const Uuid& token, const Uuid& peer);
  void receiveUpdateStatus(const Uuid& peer, WorkspaceUpdateState state);
  void finishUpdateRequest(const Uuid& peer);
  void setPeerStatus(const Uuid& peer, UserText<UpdateStatus> status);
  void installedVersionReported(const Uuid& peer, const Uuid& epoch, const WorkspaceInstalledVersion& version);

  std::optional<WorkspaceInstalledVersion> installedVersion_;
  WorkspaceUpdateTransactions transactions_;
  std::weak_ptr<UpdateController> updater_;
};

}  // namespace quandrel
