#pragma once

#include "app/qt/texts/catalogue/inspector_catalogue.h"
#include "app/qt/texts/catalogue/pairing_catalogue.h"
#include "app/qt/texts/catalogue/permission_catalogue.h"
#include "app/qt/texts/catalogue/program_catalogue.h"
#include "app/qt/texts/catalogue/settings_catalogue.h"
#include "app/qt/texts/catalogue/status_catalogue.h"
#include "app/qt/texts/catalogue/transfer_catalogue.h"
#include "app/qt/texts/catalogue/workspace_catalogue.h"
#include "runtime/catalogue_key.h"

namespace quandrel {

// Every text the program `quandrel` can show, in English: the one list the
// language tables (engine/settings/languages/<language>/Localizable.json)
// translate, entry for entry. Each area's texts are in its own file of
// catalogue/. The code hands texts to the lookups (uiText, pageText,
// catalogueText, ...) as TextKey, which the compiler checks against this
// list, so a text missing here stops the build at the line that uses it.
//
// A new text: add it to its area's file, then run app_qt_tests; the test
// "LanguageTables" lists, per language, the entries each table lacks.
inline constexpr auto kAppCatalogue = joinCatalogues(kProgramCatalogue, kWorkspaceCatalogue, kInspectorCatalogue,
                                                     kSettingsCatalogue, kPairingCatalogue, kPermissionCatalogue,
                                                     kTransferCatalogue, kStatusCatalogue);

using TextKey = CatalogueKey<kAppCatalogue>;

}  // namespace quandrel
