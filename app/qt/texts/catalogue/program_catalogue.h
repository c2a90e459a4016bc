#pragma once

#include <array>

#include "runtime/catalogue_key.h"

namespace quandrel {

// The program's own texts: the product's name, menus, tray, launch failures, the language settings and the window's
// alert.
inline constexpr auto kProgramCatalogue = std::to_array<CatalogueEntry>({
    {"Quandrel", {}, true},
    {"Quit Quandrel"},
    {"Check for Updates\u2026"},
    {"OK"},
    {"Undo"},
    {"Cut"},
    {"Copy"},
    {"Paste"},
    {"Select All"},
    {"Edit"},
    {"the other computer"},
    {"Quandrel identity could not be loaded."},
    {"The identity file %@ %@. It was kept as it is, and Quandrel cannot start until it is repaired or removed. "
     "Removing it gives this computer a new identity: paired computers must then be paired again."},
    {"Language"},
    {"App language"},
    // The first choice of the language picker (engine/settings/interface_language.cpp).
    {"System language"},
    {"Language changes apply immediately. System language follows your desktop's language settings."},
});

}  // namespace quandrel
