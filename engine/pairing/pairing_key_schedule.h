#pragma once

#include <string_view>

namespace quandrel::pairing_key_schedule {

// Fixed ASCII labels mixed into every pairing exchange. Both devices must use
// exactly these bytes (no terminator): changing one breaks pairing with every
// installed copy.

// The words that name who sealed or confirmed something.
inline constexpr std::string_view kInitiatorWord = "offer";
inline constexpr std::string_view kResponderWord = "ack";
inline constexpr std::string_view kCompletionWord = "done";

// SPAKE2 names: prefix, then "<session>/<client>/<server>".
inline constexpr std::string_view kInitiatorNamePrefix = "quandrel-spake2/offer/";
inline constexpr std::string_view kResponderNamePrefix = "quandrel-spake2/ack/";
// The info input of the session-key derivation.
inline constexpr std::string_view kKeyDerivationInfo = "quandrel pairing session key v1 aes-gcm";
// Associated data of sealed cards: label, word, "/", session.
inline constexpr std::string_view kCardLabel = "quandrel-pair-card-1/";
// Confirmation data: label, word, "/", session, then the two card digests.
inline constexpr std::string_view kConfirmationLabel = "quandrel-pair-confirmation-1/";

static_assert(kInitiatorWord.size() == 5 && kResponderWord.size() == 3 && kCompletionWord.size() == 4);
static_assert(kInitiatorNamePrefix.size() == 22 && kResponderNamePrefix.size() == 20);
static_assert(kInitiatorNamePrefix.ends_with("/offer/") && kResponderNamePrefix.ends_with("/ack/"));
static_assert(kKeyDerivationInfo.size() == 39);
static_assert(kCardLabel.size() == 21 && kCardLabel.ends_with('/'));
static_assert(kConfirmationLabel.size() == 29 && kConfirmationLabel.ends_with('/'));

}  // namespace quandrel::pairing_key_schedule
