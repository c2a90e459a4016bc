#include "engine/pairing/first_pairing_onboarding.h"

#include <algorithm>

#include "engine/pairing/local_network_address.h"

namespace quandrel {

bool FirstPairingOnboarding::claim(bool permissionsReady, bool foreground, bool requestPending) {
  if (handled_ || !permissionsReady || !foreground || requestPending) return false;
  handled_ = true;
  return true;
}

bool FirstPairingOnboarding::showsCode(bool currentlyShown, const std::vector<Uuid>& nearbyIDs,
                                       const std::set<Uuid>& pairedIDs) {
  if (currentlyShown) return true;
  return std::any_of(nearbyIDs.begin(), nearbyIDs.end(), [&](const Uuid& id) { return !pairedIDs.contains(id); });
}

std::optional<Uuid> FirstPairingOnboarding::selectedPeer(const std::optional<Uuid>& current, const Uuid& clicked) {
  if (current == clicked) return std::nullopt;
  return clicked;
}

bool FirstPairingOnboarding::canEnterPIN(const std::optional<Uuid>& selectedPeer, const std::vector<Uuid>& nearbyIDs,
                                         bool usingAddress, std::string_view address) {
  if (usingAddress) return LocalNetworkAddress::typedIPv4(address).has_value();
  return selectedPeer && std::find(nearbyIDs.begin(), nearbyIDs.end(), *selectedPeer) != nearbyIDs.end();
}

double FirstPairingOnboarding::nearbyListHeight(int rowCount) {
  if (rowCount <= 0) return kEmptyListHeight;
  return kRowPitch * std::min(rowCount, kVisibleRows) - kRowSpacing;
}

}  // namespace quandrel
