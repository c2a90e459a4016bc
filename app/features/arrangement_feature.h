#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/workspace_feature.h"
#include "app/workspace_model.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/settings/placement_agreement.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "platform/display_services.h"

namespace quandrel {

// The arrangement of paired devices around this one: this device's displays
// (read now and after every change), each peer's cell fitted beside them,
// moves by the person and the cells peers report, agreed with each peer so
// that both ends of a pair mirror each other (PlacementAgreement; each
// change saved before it takes effect and before a peer hears of it),
// unique cells at start, and the edge hand-off switch of each peer.
class ArrangementFeature final : public WorkspaceFeature, public WorkspaceDisplays {
public:

  // `displays`: none when this desktop cannot tell its displays.
  ArrangementFeature(WorkspaceContext& context, std::unique_ptr<platform::DisplayServices> displays);

  // The cells and displays changed: the pointer routes follow (set by the
  // composition root).
  std::function<void()> onChanged;
  // The lid's state as the screen environment last read it (unset: unknown).
  std::function<ScreenEnvironment::Lid()> currentLid;

  // The peer's effective cell around this device, fitted beside the local
  // displays.
  DevicePlacement placement(const Uuid& peer) const;
  // The person moves a peer to another cell: a peer there swaps with it;
  // both are saved, the routes follow and both peers hear their mirrored
  // cells (which they may answer with cells of their own choosing, when
  // theirs are taken).
  void move(const Uuid& peer, DevicePlacement target);
  // This device's displays, as last read. Any thread.
  std::vector<LocalWorkspaceDisplay> localDisplays() const;
  // Re-reads this device's displays; a changed list is announced and handed
  // to the routes and the peers.
  void refreshLocalDisplayLayout(ScreenEnvironment::Lid lid);
  // Saves whether the pointer may cross into the peer over its edge.
  void setEdgeHandoff(const Uuid& peer, bool enabled);

  // WorkspaceDisplays
  DisplayPacket mainDisplay() const override;
  std::vector<WorkspaceDisplaySummary> displaySummaries() const override;

  // Moves later peers that share an earlier peer's cell to free cells.
  void prepare() override { ensureUniquePlacements(); }
  void peerConnected(const Uuid& peer, const Uuid& epoch) override;
  void peerClosed(const Uuid& peer) override { agreement_.disconnected(peer); }
  void displaysChanged() override;
  bool receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) override;

private:
  void ensureUniquePlacements();
  void watchLocalDisplays();
  // Every peer's effective cell and this device's other displays' cells.
  PlacementAgreement::Grid grid() const;
  // Saves the outcome's cells (on failure `failure` is shown and nothing is
  // sent), lets the routes follow, then tells the peers it lists.
  void apply(const PlacementAgreement::Outcome& outcome, ArrangementAlert failure);
  // Tells the peer where this device sits as seen from it: the exact mirror
  // of its cell here.
  void sendReciprocalPlacement(const Uuid& peer);

  PlacementAgreement agreement_;

  std::unique_ptr<platform::DisplayServices> displays_;
  std::unique_ptr<platform::DisplayServices::Watch> watch_;
  // This device's displays, also read by the pointer crossing's queue (under
  // `displaysLock_`), and the main display's bounds while none is known.
  mutable std::mutex displaysLock_;
  std::vector<LocalWorkspaceDisplay> localDisplays_;
  DisplayPacket fallbackMainDisplay_;
};

}  // namespace quandrel
