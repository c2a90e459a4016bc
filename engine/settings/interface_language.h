#pragma once

#include <optional>
#include <string>

#include "runtime/app_localization.h"
#include "runtime/user_defaults.h"

namespace quandrel {

// The name of a language choice in the language menu: each language's own
// name, never translated, and for `system` the text "System language" in the
// language active at the moment of asking (looked up in `localization`).
std::string nativeName(InterfaceLanguage language, const AppLocalization& localization);

// Called once by the program entry before anything is shown: applies
// `selection`, or the choice stored in `defaults` when none is given, to
// `localization` (the process's, handed in by the program) without writing
// anything back.
void configureInterfaceLanguageForLaunch(AppLocalization& localization, const UserDefaults& defaults,
                                         std::optional<InterfaceLanguage> selection = std::nullopt);

}  // namespace quandrel
