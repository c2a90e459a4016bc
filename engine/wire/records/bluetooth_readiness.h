#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// Whether Bluetooth proximity can work on a machine. JSON: its raw string;
// any other string fails the decoding of the record that holds it.
enum class BluetoothReadiness { notDetermined, denied, restricted, allowed, poweredOff, unsupported, starting, ready };

// The English user text, also the key under which the views look up the
// localised text.
constexpr std::string_view label(BluetoothReadiness readiness) {
  switch (readiness) {
    case BluetoothReadiness::notDetermined:
      return "Permission not requested \u2014 check Bluetooth permission on this Mac.";
    case BluetoothReadiness::denied: return "Permission denied \u2014 allow Quandrel in Bluetooth settings on this Mac.";
    case BluetoothReadiness::restricted: return "Bluetooth access is restricted by macOS.";
    case BluetoothReadiness::allowed: return "Permission allowed";
    case BluetoothReadiness::poweredOff: return "Bluetooth is off \u2014 turn it on on this Mac.";
    case BluetoothReadiness::unsupported: return "Bluetooth is not supported on this Mac.";
    case BluetoothReadiness::starting: return "Checking Bluetooth\u2026";
    case BluetoothReadiness::ready: return "Bluetooth ready";
  }
  return {};
}

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::BluetoothReadiness> {
  using R = quandrel::BluetoothReadiness;
  static constexpr std::array<std::pair<R, std::string_view>, 8> table{{
      {R::notDetermined, "notDetermined"},
      {R::denied, "denied"},
      {R::restricted, "restricted"},
      {R::allowed, "allowed"},
      {R::poweredOff, "poweredOff"},
      {R::unsupported, "unsupported"},
      {R::starting, "starting"},
      {R::ready, "ready"},
  }};
};
