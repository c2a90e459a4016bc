#pragma once

#include <QString>
#include <array>
#include <string>
#include <vector>

#include "runtime/catalogue_key.h"

namespace quandrel {

// Every text the viewer `quandrel-viewer` shows, in English: like the
// program's catalogue (app/qt/texts/app_catalogue.h), the keys of the same
// language tables, which translate both. The viewer's windows hand their
// texts to viewerText as ViewerTextKey, checked against this list where the
// viewer is compiled.
inline constexpr auto kViewerCatalogue = std::to_array<CatalogueEntry>({
    {"Menu bar"},
    {"Edit"},
    {"Undo"},
    {"Redo"},
    {"Cut"},
    {"Copy"},
    {"Paste"},
    {"Select All"},
    {"Quit %@"},
    {"Update Quandrel on both computers, then try again."},
});

using ViewerTextKey = CatalogueKey<kViewerCatalogue>;

// `english` in the active interface language, each placeholder filled with
// its value from `values` as plain text. GUI thread only.
QString viewerText(ViewerTextKey english, const std::vector<std::string>& values = {});

}  // namespace quandrel
