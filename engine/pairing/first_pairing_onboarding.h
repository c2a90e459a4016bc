#pragma once

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "runtime/uuid.h"

namespace quandrel {

// The first-pairing offer and the add-device sheet's rules. A device that has
// no paired device yet offers the pairing of a second one once, as soon as
// the required permissions are granted and the program is in front; the
// sheet then follows the rules below (whether this device's code shows,
// which nearby device is chosen after a click, whether a PIN may be entered,
// how tall the nearby list is). A plain value; the rules are pure.
class FirstPairingOnboarding {
public:
  // The nearby list's height in points: kEmptyListHeight without rows, else
  // kRowPitch per row (at most kVisibleRows) less kRowSpacing; beyond that
  // the list scrolls.
  static constexpr double kEmptyListHeight = 44;
  static constexpr double kRowPitch = 74;
  static constexpr double kRowSpacing = 6;
  static constexpr int kVisibleRows = 3;

  // `hasExistingPeers`: a device already paired is never offered the first
  // pairing.
  explicit FirstPairingOnboarding(bool hasExistingPeers = false) : handled_(hasExistingPeers) {}

  // The offer was made or is no longer wanted.
  bool handled() const { return handled_; }
  // True, once, when the offer is to be made now: not handled yet, the
  // permissions ready, the program in front and no permission request
  // pending. Makes it handled then; any other answer changes nothing.
  bool claim(bool permissionsReady, bool foreground, bool requestPending);
  // The offer is no longer wanted (a pairing was started by hand).
  void dismiss() { handled_ = true; }

  // Whether the first-pairing sheet shows this device's code: once shown it
  // stays; otherwise as soon as some nearby device is not paired.
  static bool showsCode(bool currentlyShown, const std::vector<Uuid>& nearbyIDs, const std::set<Uuid>& pairedIDs);
  // The chosen nearby device after a click on `clicked`: clicking the chosen
  // one clears the choice, clicking another chooses it.
  static std::optional<Uuid> selectedPeer(const std::optional<Uuid>& current, const Uuid& clicked);
  // Whether a PIN may be entered: with a typed address, whether the address
  // is usable (LocalNetworkAddress::typedIPv4), whatever is chosen;
  // otherwise whether a chosen device is still among `nearbyIDs` (the
  // unpaired nearby devices).
  static bool canEnterPIN(const std::optional<Uuid>& selectedPeer, const std::vector<Uuid>& nearbyIDs,
                          bool usingAddress, std::string_view address);
  static double nearbyListHeight(int rowCount);

  friend bool operator==(const FirstPairingOnboarding&, const FirstPairingOnboarding&) = default;

private:
  bool handled_;
};

}  // namespace quandrel
