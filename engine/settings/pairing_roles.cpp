#include "engine/settings/pairing_roles.h"

namespace quandrel {

PeerPreferences initialPreferences(PairingRole role) {
  PeerPreferences preferences = PeerPreferences::defaults();
  preferences.receiveInput = receivesControl(role);
  preferences.pairingRole = role;
  return preferences;
}

}  // namespace quandrel
