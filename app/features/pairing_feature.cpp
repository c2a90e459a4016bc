#include "app/features/pairing_feature.h"

#include <algorithm>

#include "engine/pairing/local_network_address.h"
#include "engine/pairing/pairing_status.h"
#include "engine/settings/pairing_roles.h"
#include "engine/settings/peer_preferences.h"
#include "engine/settings/placement_agreement.h"
#include "runtime/date.h"

namespace quandrel {

namespace {

auto withID(const Uuid& id) {
  return [&id](const TrustedPeer& peer) { return peer.id() == id; };
}

// The peer record for an accepted card, its hosts in canonical form.
TrustedPeer peerFromCard(const ConnectionCard& card, bool allowControl) {
  TrustedPeer peer(card, allowControl);
  if (card.hosts()) {
    std::vector<std::string> hosts;
    for (const auto& host : *card.hosts()) {
      if (auto canonical = LocalNetworkAddress::canonicalIPv4(host)) hosts.push_back(std::move(*canonical));
    }
    peer.setHosts(std::move(hosts));
  }
  return peer;
}

}  // namespace

PairingFeature::PairingFeature(WorkspaceContext& context, std::shared_ptr<PairingCoordinator> pairing,
                               std::uint16_t pairingPort)
    : WorkspaceFeature(context), pairing_(std::move(pairing)), pairingPort_(pairingPort) {
  pairing_->onNearby = weakly(&PairingFeature::nearbyChanged);
  pairing_->onPIN = weakly(&PairingFeature::pinChanged);
  pairing_->onStatus = weakly(&PairingFeature::statusChanged);
  pairing_->onBusy = weakly(&PairingFeature::busyChanged);
  pairing_->onAuthenticated = authenticationHandler();
  pairing_->onCompleted = weakly(&PairingFeature::completed);
  pairing_->onNetworkAccess = weakly(&PairingFeature::networkAccessChanged);
}

void PairingFeature::prepare() {
  // A device paired before this start is never offered the first pairing.
  firstPairing_ = FirstPairingOnboarding(!state().workspace.peers.empty());
  pairing_->setName(context_.runtime.advertisedName());
}

void PairingFeature::listening() {
  if (!state().workspace.peers.empty() || state().permissions.networkAccess == true) pairing_->start();
}

// --- the pairing service's reports ---

void PairingFeature::nearbyChanged(const std::vector<PairingCoordinator::NearbyComputer>& nearby) {
  change([&](WorkspaceState& s) { s.pairing.nearby = nearby; });
}

void PairingFeature::pinChanged(const std::optional<std::string>& pin) {
  change([&](WorkspaceState& s) { s.pairing.pin = pin; });
}

void PairingFeature::statusChanged(PairingStatus status) {
  change([&](WorkspaceState& s) {
    s.pairing.status = status;
    if (status == PairingStatus::discoveryUnavailable) s.pairing.discoveryOff = true;
    if (status == PairingStatus::openBoth) s.pairing.discoveryOff = false;
  });
  // Said once discovery stays off a while: the daemon starting or a name
  // being registered reports it for a moment too. Other status lines (a
  // new PIN) may come meanwhile; only discovery's return counts.
  if (status == PairingStatus::discoveryUnavailable) {
    discoveryCheck_ = later(kDiscoveryOffDelay, [this] {
      if (state().pairing.discoveryOff) showNotice(DesktopNotice::discoveryOff);
    });
  }
}

void PairingFeature::busyChanged(bool busy) {
  change([&](WorkspaceState& s) { s.pairing.busy = busy; });
}

// `pairedComputer` is stored before `finished` is announced, so observers of the
// finish find the device.
void PairingFeature::completed(const Uuid& peer) {
  pinTypedHere_ = false;
  change([&](WorkspaceState& s) { s.pairing.pairedComputer = peer; });
  change([](WorkspaceState& s) { s.pairing.finished = true; });
}

void PairingFeature::networkAccessChanged(std::optional<bool> access) {
  if (onNetworkAccess) onNetworkAccess(access);
}

PairingFeature::AuthenticationHandler PairingFeature::authenticationHandler() {
  return [life = life(), this](const ConnectionCard& card, PairingCoordinator::AuthenticatedReply reply) {
    bool saved = false;
    try {
      if (life.lock()) saved = acceptPairing(card);
    } catch (const std::exception&) {
      saved = false;
    }
    if (reply) reply(saved);
  };
}

// --- accepting a card ---

bool PairingFeature::acceptPairing(const ConnectionCard& card) {
  // The card is read back through its text form, as any other card would be.
  std::optional<ConnectionCard> checked;
  try {
    checked = ConnectionCard::decode(card.encoded(), Date::now());
  } catch (const std::exception& error) {
    logger().error("Paired card refused: {}", {pub(error.what())});
  }
  if (checked && checked->id() != context_.identity->id()) {
    const auto& peers = state().workspace.peers;
    auto known = std::find_if(peers.begin(), peers.end(), withID(checked->id()));
    if (known != peers.end() && known->certificate() != checked->certificate()) {
      logger().error("Pairing refused: peer={} presents another certificate", {pub(checked->id().toString())});
      showError(PairingAlert::identityChanged);
      return false;
    }
    if (storeAcceptedCard(*checked)) {
      context_.runtime.peersChanged();
      context_.runtime.applyRules();
      return true;
    }
  }
  showError(PairingAlert::pairingNotSaved);
  return false;
}

// Saves the card's device in the peer file and, for a new one, its first
// preferences; publishes both once saved. On a failure nothing is kept: the
// preference file gets its previous content back.
bool PairingFeature::storeAcceptedCard(const ConnectionCard& card) {
  auto peers = state().workspace.peers;
  auto preferences = this->preferences();
  auto known = std::find_if(peers.begin(), peers.end(), withID(card.id()));
  const bool isNew = known == peers.end();
  auto& settings = context_.settings;
  if (isNew) {
    const DevicePlacement cell = firstFreeCell();
    peers.push_back(peerFromCard(card, false));
    PeerPreferences initial = initialPreferences(activeRole_);
    initial.placement = cell;
    initial.edge = cell.fallbackEdge();
    preferences.set(initial, card.id());
    try {
      settings.write(preferences);
    } catch (const std::exception& error) {
      logger().error("Preferences of the paired device could not be saved: {}", {pub(error.what())});
      return false;
    }
  } else {
    *known = peerFromCard(card, known->allowControl());
  }
  try {
    context_.peers.write(peers);
  } catch (const std::exception& error) {
    logger().error("Paired devices could not be saved: {}", {pub(error.what())});
    if (isNew) {
      try {
        settings.write(settings.preferences());
      } catch (const std::exception& restore) {
        logger().error("Previous preferences could not be written back: {}", {pub(restore.what())});
      }
    }
    return false;
  }
  logger().notice("Paired device stored peer={} new={}", {pub(card.id().toString()), pub(isNew ? "true" : "false")});
  if (isNew) settings.adopt(std::move(preferences));
  context_.peers.adopt(std::move(peers));
  return true;
}

// The cell a new peer takes: the first that no paired peer's stored cell
// (or its edge's cell) occupies, right of this device when free. The device
// whose PIN was typed takes the mirrored order (left first), so that two
// devices paired fresh sit side by side as each other's mirror at once.
DevicePlacement PairingFeature::firstFreeCell() const {
  PlacementAgreement::Grid grid;
  for (const auto& peer : state().workspace.peers) {
    grid.peers.emplace_back(peer.id(), preferences().preferences(peer.id()).resolvedPlacement());
  }
  return PlacementAgreement::firstFree(grid, !pinTypedHere_).value_or(DevicePlacement::right);
}

// --- pairing entry points ---

void PairingFeature::setPairingRole(PairingRole role) {
  change([&](WorkspaceState& s) { s.pairing.role = role; });
}

void PairingFeature::beginPairing() {
  pinTypedHere_ = false;
  firstPairing_.dismiss();
  change([](WorkspaceState& s) {
    s.pairing.finished = false;
    s.pairing.pairedComputer.reset();
  });
  activeRole_ = state().pairing.role;
  pairing_->begin(activeRole_);
}

void PairingFeature::endPairing() { pairing_->end(); }

void PairingFeature::cancelPairingRequest() { pairing_->cancelRequest(); }

void PairingFeature::pair(std::string_view address, std::string pin) {
  pinTypedHere_ = true;
  const auto host = LocalNetworkAddress::typedIPv4(address);
  const auto endpoint = host ? net::Endpoint::parse(*host, pairingPort_) : std::nullopt;
  if (!endpoint) {
    change([](WorkspaceState& s) { s.pairing.status = PairingStatus::invalidAddress; });
    return;
  }
  pairing_->pair(*endpoint, std::nullopt, std::move(pin));
}

void PairingFeature::pair(const PairingCoordinator::NearbyComputer& computer, std::string pin) {
  pinTypedHere_ = true;
  if (computer.endpoint) return pairing_->pair(*computer.endpoint, computer.id, std::move(pin));
  pairing_->pair(computer.service, computer.id, std::move(pin));
}

std::vector<std::string> PairingFeature::localAddresses() const {
  if (!localInterfaces) return {};
  return LocalNetworkAddress::safeIPv4(localInterfaces());
}

// --- the first pairing ---

bool PairingFeature::claimFirstPairing(bool permissionsReady, bool foreground, bool requestPending) {
  if (!state().workspace.peers.empty()) return false;
  if (!firstPairing_.claim(permissionsReady, foreground, requestPending)) return false;
  change([](WorkspaceState& s) { s.pairing.firstPairingRequested = true; });
  return true;
}

void PairingFeature::dismissFirstPairing() {
  firstPairing_.dismiss();
  change([](WorkspaceState& s) { s.pairing.firstPairingRequested = false; });
}

void PairingFeature::firstPairingOpened() {
  change([](WorkspaceState& s) { s.pairing.firstPairingRequested = false; });
}

void PairingFeature::pairingSheetShown() {
  change([](WorkspaceState& s) { s.pairing.finished = false; });
}

// --- peer records ---

void PairingFeature::forget(const TrustedPeer& forgotten) {
  const Uuid id = forgotten.id();
  auto peers = state().workspace.peers;
  std::erase_if(peers, withID(id));
  auto& settings = context_.settings;
  auto preferences = settings.preferences();
  preferences.remove(id);
  try {
    settings.write(preferences);
    try {
      context_.peers.write(peers);
    } catch (const std::exception&) {
      try {
        settings.write(settings.preferences());
      } catch (const std::exception& restore) {
        logger().error("Previous preferences could not be written back: {}", {pub(restore.what())});
      }
      throw;
    }
  } catch (const std::exception& error) {
    logger().error("Forgetting peer={} could not be saved: {}", {pub(id.toString()), pub(error.what())});
    showError(PairingAlert::changeNotSaved);
    return;
  }
  settings.adopt(std::move(preferences));
  context_.peers.adopt(std::move(peers));
  context_.runtime.peerForgotten(id);
}

void PairingFeature::updateAddress(const TrustedPeer& target, std::string_view host) {
  const auto address = LocalNetworkAddress::typedIPv4(host);
  auto peers = state().workspace.peers;
  auto found = std::find_if(peers.begin(), peers.end(), withID(target.id()));
  if (!address || found == peers.end()) {
    showError(PairingAlert::addressRefused);
    return;
  }
  found->setHosts(std::vector<std::string>{*address});
  try {
    context_.peers.write(peers);
  } catch (const std::exception& error) {
    logger().error("Address of peer={} could not be saved: {}", {pub(target.id().toString()), pub(error.what())});
    showError(PairingAlert::addressNotSaved);
    return;
  }
  context_.peers.adopt(std::move(peers));
  context_.runtime.peersChanged();
}

// --- this device's name ---

void PairingFeature::renameLocal(std::string_view name) {
  const auto normalized = PeerPreferences::normalizedName(name);
  if (!context_.settings.save([&](WorkspacePreferences& p) { p.localName = normalized; })) return;
  pairing_->setName(context_.runtime.advertisedName());
  for (const auto& peer : state().workspace.connected) context_.runtime.sendMetadata(peer);
}

}  // namespace quandrel
