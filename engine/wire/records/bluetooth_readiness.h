#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// Whether Bluetooth proximity can work on a machine. JSON: its raw string;
// any other string fails the decoding of the record that holds it.
enum class BluetoothReadiness { notDetermined, denied, restricted, allowed, poweredOff, unsupported, starting, ready };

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
