#pragma once

namespace quandrel {

// The pairing and peer-record texts.

enum class PairingAlert {
  identityChanged,
  pairingNotSaved,
  changeNotSaved,
  addressRefused,
  addressNotSaved,
};

}  // namespace quandrel
