#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"
#include "runtime/bytes.h"

namespace quandrel::platform::selection {

// How pasteboard items and X11 selection targets translate into each other.
// Pure functions: the X11 pasteboard applies them to its own content and to
// another owner's.

// The targets that offer `type`, most preferred first (published in this
// order); empty for a type the table does not know.
std::vector<std::string_view> targetsOf(std::string_view type);
// The type a target offers; nothing for a target outside the table.
std::optional<std::string_view> typeOf(std::string_view target);

// Whether the bytes of `type` may be read. Image formats that no decoder of
// this platform reads (HEIC) are offered by owners and listed among an
// item's types, but read as absent: declared yet unreadable.
bool readable(std::string_view type);

// Every target of the table, each once.
std::vector<std::string_view> allTargets();

inline constexpr std::string_view kUriListTarget = "text/uri-list";
inline constexpr std::string_view kCopiedFilesTarget = "x-special/gnome-copied-files";
inline constexpr std::string_view kMateCopiedFilesTarget = "x-special/mate-copied-files";
// "1" while the files of the uri-list are cut (KDE's form).
inline constexpr std::string_view kCutSelectionTarget = "application/x-kde-cutselection";

// One published target and its bytes.
struct TargetData {
  std::string target;
  Bytes data;
  friend bool operator==(const TargetData&, const TargetData&) = default;
};

// What one selection owner offers for `items`: item 0's representations
// under every target of their type, in item order (types outside the table
// are dropped); and, when any item carries a file URL, the file URLs of
// every item, in item order, under the three targets the desktop's file
// managers paste from: "text/uri-list" (each URL followed by CRLF) and the
// copied-files forms of GNOME and MATE ("copy", then each URL on a line of
// its own, LF between lines and none after the last). Always a copy: a
// file-manager marker on the items is not passed on as it came, so no file
// manager ever moves (deletes) files on our behalf. Other items' other
// representations cannot be offered by one owner and are dropped. The
// bytes are moved, not copied, wherever a type has one target.
std::vector<TargetData> targetsForItems(std::vector<Pasteboard::Item> items);

// The entries of a uri-list in order, each as its text: lines end at LF
// (a CR before it is dropped), blank lines and "#" comments are skipped, and
// the NUL bytes some programs end their text with are not part of the last
// entry. Entries of every scheme are kept: the caller judges them.
std::vector<std::string> uriListEntries(ByteSpan uriList);

// A list of copied files as an owner offers it.
struct CopiedList {
  std::vector<std::string> entries;  // the URIs, in order
  bool cut = false;                  // the owner marked them to be moved by its own paste
  friend bool operator==(const CopiedList&, const CopiedList&) = default;
};

// The copied-files form of GNOME's and MATE's file managers: a first line
// "copy" or "cut", then one URI a line (read as `uriListEntries` reads its
// lines, so a final LF or NUL, or none, makes no difference). Nothing when
// the first line is neither word.
std::optional<CopiedList> copiedFiles(ByteSpan copiedFiles);

// A file URI as this computer names its files: "file:" URIs whose host is
// empty, "localhost" or `hostName` (any case) read as "file:///path" with
// the path as written (percent-escapes kept); every other entry (another
// computer's files, other schemes, text that is no URI) is returned as it
// is, for the caller to leave out.
std::string localFileUrl(std::string_view entry, std::string_view hostName);

// The copied files an owner offers, read through `read` (the bytes of a
// target the owner lists, nothing when it gives none): its copied-files
// form when it has one (GNOME's, then MATE's), else its uri-list, cut when
// KDE's marker says "1". Entries go through `localFileUrl`. A copied-files
// form is a file list whatever its entries; a uri-list only when one entry
// at least is a "file:" URI (a list of web links is no copy of files).
// Nothing when the owner offers no file list.
std::optional<CopiedList> copiedFilesOf(const std::vector<std::string>& targets,
                                        const std::function<std::optional<Bytes>(std::string_view target)>& read,
                                        std::string_view hostName);

// The items an owner's offer reads as: item 0 offers the types of the
// targets in the owner's order (each type once, the file-URL and cut types
// only when `files` holds entries and says so); each entry of `files` is an
// item of its own offering the file-URL type, the first being item 0 (which
// offers the file-URL type after the types of its targets when no target
// gave it).
struct ItemView {
  std::vector<std::vector<std::string>> types;  // per item
  std::vector<std::string> urls;                // item i's URL is urls[i]
};
ItemView viewOf(const std::vector<std::string>& targets, const CopiedList& files);

}  // namespace quandrel::platform::selection
