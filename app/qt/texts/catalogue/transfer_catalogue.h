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
    // The lines below a paste's outcome that name its items: one name, a
    // list of names, and then how many more (counted by that number).
    {"\u201c%@\u201d"},
    {"%@, %@"},
    {"%@ and %@ more", "%@ and %@ more"},
    {"Already in the folder: %@"},
    // The items that did not arrive, one line a reason, counted by the items
    // it names; then how many more did not arrive whose names are unknown.
    {"Not a file on the other computer, not copied: %@", "Not a file on the other computer, not copied: %@"},
    {"A name that cannot be copied between computers, not copied: %@",
     "A name that cannot be copied between computers, not copied: %@"},
    {"Another item of this copy has the same name, not copied: %@",
     "Another item of this copy has the same name, not copied: %@"},
    {"Not sent by the other computer: %@", "Not sent by the other computer: %@"},
    {"%@ more items did not arrive.", "%@ more item did not arrive."},
    {"These items were cut on the other computer: they were copied, and stay there."},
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
