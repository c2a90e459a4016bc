#pragma once

#include <optional>

#include "runtime/bytes.h"
#include "runtime/date.h"

namespace quandrel::net {

// Evaluates `certificateDer` as its own and only trust anchor: true when it is
// exactly one well-formed DER certificate whose self-signature verifies and
// whose validity period contains `at` (now when absent). Used after a pin
// matched, so that a pinned certificate that has expired is still refused.
bool isValidSelfSignedAnchor(ByteSpan certificateDer, std::optional<Date> at = std::nullopt);

}  // namespace quandrel::net
