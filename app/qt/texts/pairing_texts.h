#pragma once

#include <string_view>

#include "app/features/pairing_texts.h"
#include "engine/pairing/pairing_status.h"

namespace quandrel {

// The English words of the texts of pairing and the peer records.

std::string_view english(PairingStatus kind);
std::string_view english(PairingAlert kind);

}  // namespace quandrel
