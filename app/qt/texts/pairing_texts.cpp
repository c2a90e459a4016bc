#include "app/qt/texts/pairing_texts.h"

namespace quandrel {

TextKey english(PairingStatus kind) {
  switch (kind) {
    case PairingStatus::openBoth:
      return "Open Start Pairing on both computers to pair.";
    case PairingStatus::invalidAddress:
      return "Enter the other computer's local IPv4 address, shown in its Start Pairing window.";
    case PairingStatus::listenerUnavailable:
      return "Cannot accept pairing: Quandrel could not listen for it. Allow incoming Quandrel connections (TCP port "
             "42471) in your firewall.";
    case PairingStatus::unreachable:
      return "Cannot reach this computer. Open Start Pairing there and allow Quandrel in its firewall (TCP "
             "port 42471). You can also try its local address.";
    case PairingStatus::portUnavailable:
      return "Cannot start pairing. Another copy may already be using TCP42471.";
    case PairingStatus::chooseComputer:
      return "Choose a nearby computer, then enter the six-digit PIN shown in its Start Pairing window.";
    case PairingStatus::discoveryUnavailable:
      return "Discovery is off: nearby computers are not found. Start the avahi-daemon service to turn it on, or use "
             "the other computer's local address. Paired computers still connect.";
    case PairingStatus::invalidPIN:
      return "Enter all six digits. If a request is already in progress, cancel it first.";
    case PairingStatus::paired:
      return "Computer paired securely";
    case PairingStatus::interrupted:
      return "Pairing connection interrupted. Try again.";
    case PairingStatus::completionFailed:
      return "Pairing could not be completed.";
    case PairingStatus::saveFailed:
      return "Pairing could not be saved.";
    case PairingStatus::saveFailedPreserved:
      return "Pairing could not be saved. Existing workspace data was preserved.";
    case PairingStatus::authenticationFailed:
      return "Pairing failed. The PIN may be incorrect or expired. No unauthenticated computer was trusted. Try again.";
    case PairingStatus::sendFailed:
      return "Pairing message could not be sent.";
    case PairingStatus::cancelled:
      return "Pairing request cancelled.";
    case PairingStatus::pairing:
      return "Pairing securely\u2026";
    case PairingStatus::timedOut:
      return "Pairing timed out. Open Start Pairing on the other computer, check the PIN and firewall, then try again.";
    case PairingStatus::expired:
      return "The PIN expired. Choose New PIN to try again.";
    case PairingStatus::roleMismatch:
      return "The roles do not match. Choose one primary and one secondary computer, or Equal on both, then try again.";
    case PairingStatus::rateLimited:
      return "Too many pairing attempts. Wait one minute before creating a new PIN.";
    case PairingStatus::networkDenied:
      return "The system blocked local network access. Allow Quandrel's ports in the firewall, then try again.";
    case PairingStatus::clockMismatch:
      return "The other computer's identity has an invalid time. Check automatic date and time on both computers, then "
             "reopen "
             "pairing. No access was granted.";
    case PairingStatus::invalidPeerData:
      return "The other computer's identity could not be verified. Update Quandrel on both computers and try again. No "
             "access "
             "was granted.";
    case PairingStatus::protocolMismatch:
      return "The pairing exchange was invalid. Update Quandrel on both computers and try again. No access was "
             "granted.";
  }
  return {};
}

TextKey english(PairingAlert kind) {
  switch (kind) {
    case PairingAlert::identityChanged:
      return "This computer's identity changed. Remove the previous pairing explicitly before trusting a new one.";
    case PairingAlert::pairingNotSaved:
      return "Pairing could not be saved. Existing workspace data was preserved.";
    case PairingAlert::changeNotSaved:
      return "Could not save this change.";
    case PairingAlert::addressRefused:
      return "Enter a private local IPv4 address.";
    case PairingAlert::addressNotSaved:
      return "Address could not be saved. Existing pairing was preserved.";
  }
  return {};
}

}  // namespace quandrel
