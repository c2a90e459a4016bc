// Pairing as the model sees it: the pairing service's reports mirrored into
// the published state; the acceptance of an authenticated card as a trusted
// peer with its first preferences; the pairing entry points; and the peer
// records: forgetting a peer, a typed address, the direct-connection hints.
//
// Peers and preferences change in copies that are saved first; the model
// adopts a copy only when every file it touches was written, and puts back
// what it wrote when a later file fails, so memory and files agree after
// every operation.

#include <algorithm>

#include "app/workspace_model.h"
#include "app/workspace_model_view_engines.h"
#include "app/workspace_pointer_engines.h"
#include "engine/pairing/local_network_address.h"
#include "engine/settings/pairing_roles.h"
#include "engine/wire/localized_text.h"
#include "runtime/date.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kPairingNotSaved = "Pairing could not be saved. Existing workspace data was preserved.";
constexpr std::string_view kIdentityChanged =
    "This Mac's identity changed. Remove the previous pairing explicitly before trusting a new one.";
constexpr std::string_view kChangeNotSaved = "Could not save this change.";
constexpr std::string_view kAddressRefused = "Enter a private local IPv4 address.";
constexpr std::string_view kAddressNotSaved = "Address could not be saved. Existing pairing was preserved.";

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

// --- the pairing service's reports ---

void WorkspaceModel::wirePairing() {
  pairing_->onNearby = weakly(&WorkspaceModel::pairingNearbyChanged);
  pairing_->onPIN = weakly(&WorkspaceModel::pairingPINChanged);
  pairing_->onStatus = weakly(&WorkspaceModel::pairingStatusChanged);
  pairing_->onBusy = weakly(&WorkspaceModel::pairingBusyChanged);
  pairing_->onAuthenticated = authenticationHandler(weak_from_this());
  pairing_->onCompleted = weakly(&WorkspaceModel::pairingCompleted);
}

void WorkspaceModel::pairingNearbyChanged(const std::vector<PairingCoordinator::NearbyMac>& nearby) {
  change([&](WorkspaceState& s) { s.nearby = nearby; });
}

void WorkspaceModel::pairingPINChanged(const std::optional<std::string>& pin) {
  change([&](WorkspaceState& s) { s.pairingPIN = pin; });
}

void WorkspaceModel::pairingStatusChanged(const std::string& status) {
  change([&](WorkspaceState& s) { s.pairingStatus = localizedText(status); });
}

void WorkspaceModel::pairingBusyChanged(bool busy) {
  change([&](WorkspaceState& s) { s.pairingBusy = busy; });
}

// `pairedMac` is stored before `pairingFinished` is announced, so observers
// of the finish find the device.
void WorkspaceModel::pairingCompleted(const Uuid& peer) {
  change([&](WorkspaceState& s) { s.pairedMac = peer; });
  change([](WorkspaceState& s) { s.pairingFinished = true; });
}

WorkspaceModel::AuthenticationHandler WorkspaceModel::authenticationHandler(std::weak_ptr<WorkspaceModel> model) {
  return [model = std::move(model)](const ConnectionCard& card, PairingCoordinator::AuthenticatedReply reply) {
    bool saved = false;
    try {
      if (auto self = model.lock()) saved = self->acceptPairing(card);
    } catch (const std::exception&) {
      saved = false;
    }
    if (reply) reply(saved);
  };
}

// --- accepting a card ---

bool WorkspaceModel::acceptPairing(const ConnectionCard& card) {
  // The card is read back through its text form, as any other card would be.
  std::optional<ConnectionCard> checked;
  try {
    checked = ConnectionCard::decode(card.encoded(), Date::now());
  } catch (const std::exception& error) {
    logger_.error("Paired card refused: {}", {pub(error.what())});
  }
  if (checked && checked->id() != identity_->id()) {
    auto known = std::find_if(state_.peers.begin(), state_.peers.end(), withID(checked->id()));
    if (known != state_.peers.end() && known->certificate() != checked->certificate()) {
      logger_.error("Pairing refused: peer={} presents another certificate", {pub(checked->id().toString())});
      change([](WorkspaceState& s) { s.error = localizedText(kIdentityChanged); });
      return false;
    }
    if (storeAcceptedCard(*checked)) {
      giveLanesTrust();
      // The desktop shortcuts are registered again here once they are built.
      applyDirectConnectionHints();
      applyRuntimePreferences();
      return true;
    }
  }
  change([](WorkspaceState& s) { s.error = localizedText(kPairingNotSaved); });
  return false;
}

// Saves the card's device in the peer file and, for a new one, its first
// preferences; publishes both once saved. On a failure nothing is kept: the
// preference file gets its previous content back.
bool WorkspaceModel::storeAcceptedCard(const ConnectionCard& card) {
  auto peers = state_.peers;
  auto preferences = preferences_;
  auto known = std::find_if(peers.begin(), peers.end(), withID(card.id()));
  const bool isNew = known == peers.end();
  if (isNew) {
    const DevicePlacement cell = firstFreeCell();
    peers.push_back(peerFromCard(card, false));
    PeerPreferences initial = initialPreferences(activePairingRole_);
    initial.placement = cell;
    initial.edge = cell.fallbackEdge();
    preferences.set(initial, card.id());
    try {
      preferencesStore_->save(preferences);
    } catch (const std::exception& error) {
      logger_.error("Preferences of the paired device could not be saved: {}", {pub(error.what())});
      return false;
    }
  } else {
    *known = peerFromCard(card, known->allowControl());
  }
  try {
    savePeers(peers);
  } catch (const std::exception& error) {
    logger_.error("Paired devices could not be saved: {}", {pub(error.what())});
    if (isNew) {
      try {
        preferencesStore_->save(preferences_);
      } catch (const std::exception& restore) {
        logger_.error("Previous preferences could not be written back: {}", {pub(restore.what())});
      }
    }
    return false;
  }
  logger_.notice("Paired device stored peer={} new={}", {pub(card.id().toString()), pub(isNew ? "true" : "false")});
  if (isNew) adoptPreferences(std::move(preferences));
  change([&](WorkspaceState& s) { s.peers = std::move(peers); });
  return true;
}

// The cell a peer occupies around this device. The arrangement fits the
// stored cells to the local displays once it is built; until then the
// stored cell (or its edge's cell) is the effective one.
DevicePlacement WorkspaceModel::effectivePlacement(const Uuid& peer) const {
  return preferences_.preferences(peer).resolvedPlacement();
}

DevicePlacement WorkspaceModel::firstFreeCell() const {
  std::vector<DevicePlacement> occupied;
  for (const auto& peer : state_.peers) occupied.push_back(effectivePlacement(peer.id()));
  for (const auto& cell : DevicePlacement::allCases) {
    if (std::find(occupied.begin(), occupied.end(), cell) == occupied.end()) return cell;
  }
  return DevicePlacement::right;
}

void WorkspaceModel::savePeers(const std::vector<TrustedPeer>& peers) const { peerStore_->save(peers); }

// --- pairing entry points ---

void WorkspaceModel::setPairingRole(PairingRole role) {
  change([&](WorkspaceState& s) { s.pairingRole = role; });
}

void WorkspaceModel::beginPairing() {
  // The first-pairing guidance is marked handled here once it is built.
  change([](WorkspaceState& s) {
    s.pairingFinished = false;
    s.pairedMac.reset();
  });
  activePairingRole_ = state_.pairingRole;
  pairing_->begin(activePairingRole_);
}

void WorkspaceModel::endPairing() { pairing_->end(); }

void WorkspaceModel::cancelPairingRequest() { pairing_->cancelRequest(); }

void WorkspaceModel::pair(std::string_view address, std::string pin) {
  const auto host = LocalNetworkAddress::canonicalIPv4(trimWhitespaceAndNewlines(address));
  const auto endpoint = host ? net::Endpoint::parse(*host, environment_.ports.pairing) : std::nullopt;
  if (!endpoint) {
    change([](WorkspaceState& s) { s.pairingStatus = localizedText(rawValue(PairingStatus::invalidAddress)); });
    return;
  }
  pairing_->pair(*endpoint, std::nullopt, std::move(pin));
}

void WorkspaceModel::pair(const PairingCoordinator::NearbyMac& mac, std::string pin) {
  if (mac.endpoint) return pairing_->pair(*mac.endpoint, mac.id, std::move(pin));
  pairing_->pair(mac.service, mac.id, std::move(pin));
}

// --- peer records ---

void WorkspaceModel::forget(const TrustedPeer& forgotten) {
  const Uuid id = forgotten.id();
  auto peers = state_.peers;
  std::erase_if(peers, withID(id));
  auto preferences = preferences_;
  preferences.remove(id);
  try {
    preferencesStore_->save(preferences);
    try {
      savePeers(peers);
    } catch (const std::exception&) {
      try {
        preferencesStore_->save(preferences_);
      } catch (const std::exception& restore) {
        logger_.error("Previous preferences could not be written back: {}", {pub(restore.what())});
      }
      throw;
    }
  } catch (const std::exception& error) {
    logger_.error("Forgetting peer={} could not be saved: {}", {pub(id.toString()), pub(error.what())});
    change([](WorkspaceState& s) { s.error = localizedText(kChangeNotSaved); });
    return;
  }
  adoptPreferences(std::move(preferences));
  change([&](WorkspaceState& s) {
    s.peers = std::move(peers);
    s.receiving.erase(id);
    s.handoffEdges.erase(id);
    s.awakeConfirmed.erase(id);
    s.peerAwakeStates.erase(id);
    s.peerScreenEnvironment.erase(id);
    s.desktopShortcutErrors.erase(id);
    s.desktopShortcutStatus.erase(id);
  });
  diagnosticsAuthorizationChanged();
  // Keep-awake, the input receiver and its authorisation, the hand-off
  // sessions, the desktop shortcut, proximity and a screen presentation of
  // the peer let go of it here once they are built.
  presenceForgot(id);
  if (pointer_->shortcutScreenPeer == id) endScreenPresentation(RemoteScreenExitReason::user);
  giveLanesTrust();
}

void WorkspaceModel::updateAddress(const TrustedPeer& target, std::string_view host) {
  const auto address = LocalNetworkAddress::canonicalIPv4(trimWhitespaceAndNewlines(host));
  auto peers = state_.peers;
  auto found = std::find_if(peers.begin(), peers.end(), withID(target.id()));
  if (!address || found == peers.end()) {
    change([](WorkspaceState& s) { s.error = localizedText(kAddressRefused); });
    return;
  }
  found->setHosts(std::vector<std::string>{*address});
  try {
    savePeers(peers);
  } catch (const std::exception& error) {
    logger_.error("Address of peer={} could not be saved: {}", {pub(target.id().toString()), pub(error.what())});
    change([](WorkspaceState& s) { s.error = localizedText(kAddressNotSaved); });
    return;
  }
  change([&](WorkspaceState& s) { s.peers = std::move(peers); });
  giveLanesTrust();
  applyDirectConnectionHints();
}

void WorkspaceModel::applyDirectConnectionHints() {
  const auto local = LocalNetworkAddress::safeIPv4(environment_.pathObserver.localInterfaces());
  for (const auto& peer : state_.peers) {
    const std::vector<std::string> hosts = peer.hosts().value_or(std::vector<std::string>{});
    const auto host = LocalNetworkAddress::bestPeerHost(hosts, local);
    if (!host) continue;
    transport_->setFallbackEndpoint(peer, *host, environment_.ports.control);
    if (view_) view_->coordinator->setFallbackEndpoint(peer, *host);
    // The file and clipboard lanes take it here, at their own ports, once
    // they are built.
  }
}

}  // namespace quandrel
