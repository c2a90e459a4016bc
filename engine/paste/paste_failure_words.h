#pragma once

#include <string_view>

namespace quandrel::paste_failure_words {

// The failure words that end a paste ("fileFailure" of "pasteCancel"). A
// received word may be any string; these are the ones this program writes
// and understands.
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kSpace = "space";
inline constexpr std::string_view kSequence = "sequence";
inline constexpr std::string_view kChanged = "changed";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kExists = "exists";
inline constexpr std::string_view kUnsupported = "unsupported";
inline constexpr std::string_view kSourcePermission = "sourcePermission";
inline constexpr std::string_view kSourceMissing = "sourceMissing";
inline constexpr std::string_view kSourceRead = "sourceRead";

}  // namespace quandrel::paste_failure_words
