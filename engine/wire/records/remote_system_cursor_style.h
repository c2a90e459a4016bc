#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// The twelve standard pointer shapes, each standing for the standard cursor of
// the same name. Raw values are the JSON form; use json::enumFromString,
// json::enumToString and json::allCases (declared order).
enum class RemoteSystemCursorStyle {
  arrow,
  pointingHand,
  iBeam,
  crosshair,
  openHand,
  closedHand,
  resizeLeftRight,
  resizeUpDown,
  operationNotAllowed,
  contextualMenu,
  dragCopy,
  dragLink,
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::RemoteSystemCursorStyle> {
  using S = quandrel::RemoteSystemCursorStyle;
  static constexpr std::array<std::pair<S, std::string_view>, 12> table{{
      {S::arrow, "arrow"},
      {S::pointingHand, "pointingHand"},
      {S::iBeam, "iBeam"},
      {S::crosshair, "crosshair"},
      {S::openHand, "openHand"},
      {S::closedHand, "closedHand"},
      {S::resizeLeftRight, "resizeLeftRight"},
      {S::resizeUpDown, "resizeUpDown"},
      {S::operationNotAllowed, "operationNotAllowed"},
      {S::contextualMenu, "contextualMenu"},
      {S::dragCopy, "dragCopy"},
      {S::dragLink, "dragLink"},
  }};
};
