#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace_feature.h"
#include "engine/pairing/first_pairing_onboarding.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/transport/connection_card.h"
#include "engine/transport/local_ipv4_interface.h"
#include "engine/transport/pairing_role.h"

namespace quandrel {

// Pairing as the workspace sees it: the pairing service's reports mirrored
// into the published `pairing` slice; the acceptance of an authenticated
// card as a trusted peer with its first preferences; the pairing entry
// points; the first-pairing offer; the peer records (forgetting a peer, a
// typed address); and the name this device announces.
//
// Peers and preferences change in copies that are saved first; a copy is
// adopted only when every file it touches was written, and what was written
// is put back when a later file fails, so memory and files agree after
// every operation.
class PairingFeature final : public WorkspaceFeature {
public:
  static constexpr std::string_view kInitialPairingName = "Computer";
  // Seconds discovery must stay off before the window says so.
  static constexpr double kDiscoveryOffDelay = 5.0;

  using AuthenticationHandler =
      std::function<void(const ConnectionCard& card, PairingCoordinator::AuthenticatedReply reply)>;

  PairingFeature(WorkspaceContext& context, std::shared_ptr<PairingCoordinator> pairing, std::uint16_t pairingPort);

  // Local network access as the pairing service's browse found it.
  std::function<void(std::optional<bool> access)> onNetworkAccess;
  // This computer's interfaces, for the addresses the add-device sheet
  // shows; unset: none.
  LocalInterfaceLookup localInterfaces;
  // This computer's private and link-local IPv4 addresses, as another
  // computer would type them.
  std::vector<std::string> localAddresses() const;

  // The pairing service's authentication callback: accepts the card while
  // this feature lives and calls the reply exactly once, with false when it
  // is gone.
  AuthenticationHandler authenticationHandler();
  // Stores the device of an authenticated card as a trusted peer with the
  // initial preferences of the role of the pairing window opened last (or
  // refreshes a peer paired before); true when stored. A refusal leaves
  // peers, preferences and both files as they were and says why in `error`.
  bool acceptPairing(const ConnectionCard& card);
  // The role the add-device sheet offers.
  void setPairingRole(PairingRole role);
  // Opens a pairing window offering the chosen role.
  void beginPairing();
  // Closes the pairing window and cancels the exchange.
  void endPairing();
  // Cancels an outgoing attempt.
  void cancelPairingRequest();
  // Pairs with the device at a typed address: only a private or link-local
  // IPv4 address, trimmed and written canonically
  // (LocalNetworkAddress::typedIPv4); anything else is refused before any
  // connection, with the status that asks for the address.
  void pair(std::string_view address, std::string pin);
  // Pairs with a nearby device: at its address, or through its service when
  // the browse has not resolved it.
  void pair(const PairingCoordinator::NearbyComputer& mac, std::string pin);
  // Removes a paired device from the peer and preference files (both or
  // neither) and from every lane's trust.
  void forget(const TrustedPeer& peer);
  // Stores a typed address (LocalNetworkAddress::typedIPv4) as the peer's
  // only host and hands it to the lanes.
  void updateAddress(const TrustedPeer& peer, std::string_view host);
  // Renames this device (saved first); the pairing service and the
  // connected peers hear the new name.
  void renameLocal(std::string_view name);

  // --- the first pairing ---
  // Offers the first pairing (publishes `firstPairingRequested`) when no
  // device is paired yet and the offer was not made in this process:
  // FirstPairingOnboarding::claim with the permission side's readiness. True
  // when it was offered now.
  bool claimFirstPairing(bool permissionsReady, bool foreground, bool requestPending);
  // The person started a pairing by hand: the offer is no longer wanted and
  // a pending request is dropped.
  void dismissFirstPairing();
  // The window opened the first-pairing flow: the request is taken.
  void firstPairingOpened();
  // The add-device sheet appeared: an earlier pairing's finish is forgotten.
  void pairingSheetShown();
  const FirstPairingOnboarding& firstPairing() const { return firstPairing_; }

  void prepare() override;
  void listening() override;
  void runtimeStarted() override { pairing_->start(); }
  void stopped() override { pairing_->stop(); }

private:
  void nearbyChanged(const std::vector<PairingCoordinator::NearbyComputer>& nearby);
  void pinChanged(const std::optional<std::string>& pin);
  void statusChanged(PairingStatus status);
  void busyChanged(bool busy);
  void completed(const Uuid& peer);
  void networkAccessChanged(std::optional<bool> access);
  bool storeAcceptedCard(const ConnectionCard& card);
  DevicePlacement firstFreeCell() const;

  std::shared_ptr<PairingCoordinator> pairing_;
  std::uint16_t pairingPort_;
  // The role of the pairing window opened last.
  PairingRole activeRole_ = PairingRole::equal;
  // Whether the first pairing was offered (or is no longer wanted).
  FirstPairingOnboarding firstPairing_;
  // This device's person typed the other's PIN in the pairing under way.
  bool pinTypedHere_ = false;
  std::shared_ptr<WorkItem> discoveryCheck_;
};

}  // namespace quandrel
