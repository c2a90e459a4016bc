#include "engine/pairing/pairing_status.h"

#include "core/frame_decoder.h"
#include "runtime/error.h"
#include "runtime/json.h"

namespace quandrel {

using S = PairingStatus;

const std::array<std::pair<PairingStatus, std::string_view>, 25> kPairingStatusTexts{{
    {S::openBoth, "Open Start Pairing on both Macs to pair."},
    {S::invalidAddress, "Enter the other Mac's local IPv4 address, shown in its Start Pairing window."},
    {S::listenerUnavailable,
     "Cannot accept pairing. Check Local Network permission and allow incoming Quandrel connections in your "
     "firewall."},
    {S::unreachable,
     "Cannot reach this Mac. Open Start Pairing there and allow Quandrel in its firewall (TCP42471). You can also "
     "try its local address."},
    {S::portUnavailable, "Cannot start pairing. Another copy may already be using TCP42471."},
    {S::chooseMac, "Choose a nearby Mac, then enter the six-digit PIN shown in its Start Pairing window."},
    {S::discoveryUnavailable,
     "Discovery is unavailable. Check Local Network permission, or use the other Mac's local address."},
    {S::invalidPIN, "Enter all six digits. If a request is already in progress, cancel it first."},
    {S::paired, "Mac paired securely"},
    {S::interrupted, "Pairing connection interrupted. Try again."},
    {S::completionFailed, "Pairing could not be completed."},
    {S::saveFailed, "Pairing could not be saved."},
    {S::saveFailedPreserved, "Pairing could not be saved. Existing workspace data was preserved."},
    {S::authenticationFailed,
     "Pairing failed. The PIN may be incorrect or expired. No unauthenticated Mac was trusted. Try again."},
    {S::sendFailed, "Pairing message could not be sent."},
    {S::cancelled, "Pairing request cancelled."},
    {S::pairing, "Pairing securely\u2026"},
    {S::timedOut,
     "Pairing timed out. Open Start Pairing on the other Mac, check the PIN and firewall, then try again."},
    {S::expired, "The PIN expired. Choose New PIN to try again."},
    {S::roleMismatch,
     "The roles do not match. Choose one primary and one secondary Mac, or Equal on both, then try again."},
    {S::rateLimited, "Too many pairing attempts. Wait one minute before creating a new PIN."},
    {S::networkDenied,
     "macOS blocked Local Network access. Allow Quandrel in System Settings > Privacy & Security > Local Network, "
     "then try again."},
    {S::clockMismatch,
     "The other Mac's identity has an invalid time. Check automatic date and time on both Macs, then reopen "
     "pairing. No access was granted."},
    {S::invalidPeerData,
     "The other Mac's identity could not be verified. Update Quandrel on both Macs and try again. No access was "
     "granted."},
    {S::protocolMismatch,
     "The pairing exchange was invalid. Update Quandrel on both Macs and try again. No access was granted."},
}};

std::string_view rawValue(PairingStatus status) {
  for (const auto& [s, text] : kPairingStatusTexts)
    if (s == status) return text;
  return {};
}

std::optional<PairingStatus> pairingStatusFromRawValue(std::string_view text) {
  for (const auto& [s, raw] : kPairingStatusTexts)
    if (raw == text) return s;
  return std::nullopt;
}

PairingStatus receiveFailure(DeviceError error) {
  return error == DeviceError::cardClockMismatch ? S::clockMismatch : S::invalidPeerData;
}

PairingStatus receiveFailure(PairingError error) {
  return error == PairingError::protocolViolation ? S::protocolMismatch : S::authenticationFailed;
}

PairingStatus receiveFailure(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Error<DeviceError>& e) {
    return receiveFailure(e.code());
  } catch (const Error<PairingError>& e) {
    return receiveFailure(e.code());
  } catch (const json::DecodeError&) {
    return S::protocolMismatch;
  } catch (const Error<FrameError>&) {
    return S::protocolMismatch;
  } catch (...) {
  }
  return S::authenticationFailed;
}

}  // namespace quandrel
