#include "app/qt/texts/pairing_texts.h"

namespace quandrel {

std::string_view english(PairingAlert kind) {
  switch (kind) {
    case PairingAlert::identityChanged:
      return "This Mac's identity changed. Remove the previous pairing explicitly before trusting a new one.";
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
