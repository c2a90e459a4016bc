#pragma once

#include <array>

#include "runtime/catalogue_key.h"

namespace quandrel {

// The file windows: copy progress and the files chooser.
inline constexpr auto kTransferCatalogue = std::to_array<CatalogueEntry>({
    {"Paste from Quandrel"},
    {"Quandrel \u2014 Files from %@"},
    {"%@ of %@"},
    {"%@ copied"},
    {"Transfer progress"},
    {"Overwrite All"},
    {"Skip All"},
    {"Copy Files"},
    {"Choose files or folders, then paste into a file manager on the other computer. Nothing transfers until Paste."},
    // The file manager's paste action (its desktop entry's comment).
    {"Paste the files copied on a paired computer into this folder"},
    // File sizes.
    {"%@ bytes", "%@ byte"},
    {"%@ KB"},
    {"%@ MB"},
    {"%@ GB"},
    {"%@ TB"},
    {"%@ PB"},
    {"%@ EB"},
});

}  // namespace quandrel
