#pragma once

#include <optional>
#include <string_view>

#include "engine/fileio/file_identity.h"

namespace quandrel::fileio {

inline constexpr int kDefaultRemovalDepth = 256;

// Removes the item `name` in `folder` and, for a folder, everything inside
// it, without following any link: links are removed as links, and each
// folder is entered by descriptor with O_NOFOLLOW. Folders are made 0700
// before they are emptied, so a finished tree whose folders were made
// read-only can still be removed.
//
// Before anything is removed it is checked to be the object that was
// examined (same device and inode): `expected`, when given, for `name`
// itself; for everything below, the object read while listing its folder.
// A folder is removed only while its name still names the folder that was
// emptied. Items `maxDepth` or more levels below `name` (which is level 0)
// are left alone, and so are the folders holding them.
//
// Answers true when `name` is gone; false when anything was left (what could
// be removed is removed), or `name` was not the expected object.
bool removeTree(int folder, std::string_view name, std::optional<FileIdentity> expected = std::nullopt,
                int maxDepth = kDefaultRemovalDepth);

}  // namespace quandrel::fileio
