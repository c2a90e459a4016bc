#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/file_descriptor.h"

namespace quandrel::fileio {

// What a caller throws for a path component that cannot be opened, given the
// error number; when it returns instead of throwing, `unsafePath` is thrown.
using FolderFailure = std::function<void(int error)>;

// Opens the folder at the absolute path `components` (the path split at "/"
// with empty pieces dropped) from "/", one component at a time, never
// following a link: a link, a missing folder, a file or a refused permission
// anywhere on the way throws `failure(errno)` (by default, or when it
// returns, `Error<FileTransferError>(unsafePath)`); a component that is not
// one plain name fails the same way with EINVAL or ENAMETOOLONG. No
// components opens "/". "/" that cannot be opened throws `unavailable`.
//
// One link is allowed: where the top-level "var", "tmp" or "etc" is a link
// owned by root whose text is exactly "private/" plus its own name, the path
// goes through the folder "private" instead. Any other link of those names
// is `unsafePath`; where they are real folders they are walked as such.
//
// Returns the descriptor of the folder, which the caller owns; leaves no
// descriptor open when it throws. Thread-safe.
FileDescriptor openFolderByPath(std::span<const std::string> components, const FolderFailure& failure = {});

// The components of an absolute path as `openFolderByPath` takes them (split
// at "/", empty pieces dropped; "." and ".." kept, to be refused by the
// walk); nothing for a relative path.
std::optional<std::vector<std::string>> absoluteComponents(const std::filesystem::path& path);

// The same walk starting at the folder `root` in place of "/", with the
// top-level links examined in `root` and required to be owned by `linkOwner`.
FileDescriptor openFolderBelow(int root, std::span<const std::string> components, const FolderFailure& failure,
                               uid_t linkOwner);

}  // namespace quandrel::fileio
