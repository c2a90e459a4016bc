#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/paste/file_transfer_progress.h"

namespace quandrel {

// What of the person's copy this machine can offer a peer: the copied
// locations split into the local files a paste can carry and the rest, each
// left out with its reason, so that one unusable item never costs the
// others.
//
// An item is offered when its location is a local file URL with a path, its
// name is one a paste carries (`PasteMessage::validNames`: no "/", "\", ":",
// control or format character, at most 255 bytes) and no item offered before
// it has the same name after canonical composition and case folding.
// Otherwise it is left out: `notLocal` (another computer's file, a location
// of another scheme, text that is no URL), `unusableName`, `sameName`.
// Order is kept on both sides. Pure.
struct OfferedSelection {
  std::vector<std::string> urls;   // the offered items' locations
  std::vector<std::string> names;  // their names, one per URL
  std::vector<PasteMissingItem> leftOut;

  static OfferedSelection of(const std::vector<std::string>& locations);

  // The name a person knows a location by: its last path segment,
  // percent-decoded where that gives UTF-8 text, else the location as given.
  static std::string shownName(std::string_view location);
};

}  // namespace quandrel
