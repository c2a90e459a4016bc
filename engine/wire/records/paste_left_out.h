#pragma once

#include <string>

#include "runtime/json.h"

namespace quandrel {

// One item of a person's copy that the copying machine could not offer (it
// is no file of that machine, or its name cannot travel), as "pasteOffer"
// lists them so that the pasting machine can say what did not arrive and
// why. A plain value; reading judges nothing: receivers check the name and
// map the reason word, treating an unknown word as a generic one.
//
// JSON: "name" and "reason" (a short word), both required.
struct PasteLeftOut {
  std::string name;
  std::string reason;

  friend bool operator==(const PasteLeftOut&, const PasteLeftOut&) = default;

  json::Json toJson() const;
  static PasteLeftOut fromJson(const json::Json& j);
};

}  // namespace quandrel
