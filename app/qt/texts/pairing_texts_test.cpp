#include "app/qt/texts/pairing_texts.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/texts/text_catalogue.h"
#include "runtime/app_localization.h"
#include "runtime/atomic_file.h"
#include "runtime/json.h"

namespace quandrel {
namespace {

// Each pairing status keeps the words it has always shown; they are also
// the keys the language tables translate.
TEST(PairingTextsTest, EachStatusHasItsWords) {
  const std::vector<std::pair<PairingStatus, std::string_view>> cases = {
      {PairingStatus::openBoth, "Open Start Pairing on both computers to pair."},
      {PairingStatus::invalidAddress,
       "Enter the other computer's local IPv4 address, shown in its Start Pairing window."},
      {PairingStatus::listenerUnavailable,
       "Cannot accept pairing: Quandrel could not listen for it. Allow incoming Quandrel "
       "connections (TCP port 42471) in your firewall."},
      {PairingStatus::unreachable,
       "Cannot reach this computer. Open Start Pairing there and allow Quandrel in its firewall (TCP port "
       "42471). You can also try its local address."},
      {PairingStatus::portUnavailable, "Cannot start pairing. Another copy may already be using TCP42471."},
      {PairingStatus::chooseComputer,
       "Choose a nearby computer, then enter the six-digit PIN shown in its Start Pairing window."},
      {PairingStatus::discoveryUnavailable,
       "Discovery is off: nearby computers are not found. Start the avahi-daemon service to turn it on, or use the "
       "other computer's local address. Paired computers still connect."},
      {PairingStatus::invalidPIN, "Enter all six digits. If a request is already in progress, cancel it first."},
      {PairingStatus::paired, "Computer paired securely"},
      {PairingStatus::interrupted, "Pairing connection interrupted. Try again."},
      {PairingStatus::completionFailed, "Pairing could not be completed."},
      {PairingStatus::saveFailed, "Pairing could not be saved."},
      {PairingStatus::saveFailedPreserved, "Pairing could not be saved. Existing workspace data was preserved."},
      {PairingStatus::authenticationFailed,
       "Pairing failed. The PIN may be incorrect or expired. No unauthenticated computer was trusted. Try again."},
      {PairingStatus::sendFailed, "Pairing message could not be sent."},
      {PairingStatus::cancelled, "Pairing request cancelled."},
      {PairingStatus::pairing, "Pairing securely\u2026"},
      {PairingStatus::timedOut,
       "Pairing timed out. Open Start Pairing on the other computer, check the PIN and firewall, then try again."},
      {PairingStatus::expired, "The PIN expired. Choose New PIN to try again."},
      {PairingStatus::roleMismatch,
       "The roles do not match. Choose one primary and one secondary computer, or Equal on both, then try again."},
      {PairingStatus::rateLimited, "Too many pairing attempts. Wait one minute before creating a new PIN."},
      {PairingStatus::networkDenied,
       "The system blocked local network access. Allow Quandrel's ports in the firewall, then try again."},
      {PairingStatus::clockMismatch,
       "The other computer's identity has an invalid time. Check automatic date and time on both computers, then "
       "reopen pairing. "
       "No access was granted."},
      {PairingStatus::invalidPeerData,
       "The other computer's identity could not be verified. Update Quandrel on both computers and try again. No "
       "access was "
       "granted."},
      {PairingStatus::protocolMismatch,
       "The pairing exchange was invalid. Update Quandrel on both computers and try again. No access was granted."},
  };
  for (const auto& [status, words] : cases) {
    EXPECT_EQ(catalogueString(english(status)), words) << pairingStatusName(status);
  }
  EXPECT_EQ(catalogueString(english(PairingAlert::addressRefused)), "Enter a private local IPv4 address.");
}

}  // namespace
}  // namespace quandrel
