#pragma once

#include <optional>

#include "engine/wire/records/bluetooth_readiness.h"
#include "platform/bluetooth_radio.h"

namespace quandrel {

using platform::BluetoothAuthorization;
using platform::BluetoothRadioState;

// The readiness a person is shown: a refused authorization wins; an allowed
// one with no radio state yet is `allowed`; a powered radio is `ready`; a
// radio still settling (or in a state this table does not know) is
// `starting`.
constexpr BluetoothReadiness resolveBluetoothReadiness(BluetoothAuthorization authorization,
                                                       std::optional<BluetoothRadioState> state) {
  switch (authorization) {
    case BluetoothAuthorization::notDetermined: return BluetoothReadiness::notDetermined;
    case BluetoothAuthorization::restricted: return BluetoothReadiness::restricted;
    case BluetoothAuthorization::denied: return BluetoothReadiness::denied;
    case BluetoothAuthorization::allowedAlways: break;
    default: return BluetoothReadiness::starting;
  }
  if (!state) return BluetoothReadiness::allowed;
  switch (*state) {
    case BluetoothRadioState::poweredOn: return BluetoothReadiness::ready;
    case BluetoothRadioState::poweredOff: return BluetoothReadiness::poweredOff;
    case BluetoothRadioState::unsupported: return BluetoothReadiness::unsupported;
    default: return BluetoothReadiness::starting;
  }
}

// The readiness from the authorization alone.
constexpr BluetoothReadiness bluetoothPermission(BluetoothAuthorization authorization) {
  switch (authorization) {
    case BluetoothAuthorization::notDetermined: return BluetoothReadiness::notDetermined;
    case BluetoothAuthorization::restricted: return BluetoothReadiness::restricted;
    case BluetoothAuthorization::denied: return BluetoothReadiness::denied;
    case BluetoothAuthorization::allowedAlways: return BluetoothReadiness::allowed;
    default: return BluetoothReadiness::starting;
  }
}

}  // namespace quandrel
