#pragma once

#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/pairing_status.h"
#include "engine/pairing/pairing_status.h"

namespace quandrel {

// The English words of the texts of pairing and the peer records.

TextKey english(PairingStatus kind);
TextKey english(PairingAlert kind);

}  // namespace quandrel
