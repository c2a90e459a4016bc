#include "engine/pairing/pairing_status.h"

#include "core/frame_decoder.h"
#include "runtime/error.h"
#include "runtime/json.h"

namespace quandrel {

using S = PairingStatus;

std::string_view pairingStatusName(PairingStatus status) {
  switch (status) {
    case S::openBoth:
      return "openBoth";
    case S::invalidAddress:
      return "invalidAddress";
    case S::listenerUnavailable:
      return "listenerUnavailable";
    case S::unreachable:
      return "unreachable";
    case S::portUnavailable:
      return "portUnavailable";
    case S::chooseComputer:
      return "chooseMac";
    case S::discoveryUnavailable:
      return "discoveryUnavailable";
    case S::invalidPIN:
      return "invalidPIN";
    case S::paired:
      return "paired";
    case S::interrupted:
      return "interrupted";
    case S::completionFailed:
      return "completionFailed";
    case S::saveFailed:
      return "saveFailed";
    case S::saveFailedPreserved:
      return "saveFailedPreserved";
    case S::authenticationFailed:
      return "authenticationFailed";
    case S::sendFailed:
      return "sendFailed";
    case S::cancelled:
      return "cancelled";
    case S::pairing:
      return "pairing";
    case S::timedOut:
      return "timedOut";
    case S::expired:
      return "expired";
    case S::roleMismatch:
      return "roleMismatch";
    case S::rateLimited:
      return "rateLimited";
    case S::networkDenied:
      return "networkDenied";
    case S::clockMismatch:
      return "clockMismatch";
    case S::invalidPeerData:
      return "invalidPeerData";
    case S::protocolMismatch:
      return "protocolMismatch";
  }
  return "unknown";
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
