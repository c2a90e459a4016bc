#pragma once

#include <cstddef>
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

// One published target and its bytes.
struct TargetData {
  std::string target;
  Bytes data;
  friend bool operator==(const TargetData&, const TargetData&) = default;
};

// What one selection owner offers for `items`: item 0's representations
// under every target of their type, in item order (types outside the table
// are dropped); the file URLs of every item joined into one uri-list; the
// file-manager marker with the same URLs when its data is not already in
// the copied-files form. Other items' other representations cannot be
// offered by one owner and are dropped.
std::vector<TargetData> targetsForItems(const std::vector<Pasteboard::Item>& items);

// The file URLs of a uri-list, in order: "file:" URIs only (comments, blank
// lines and other schemes are skipped), without their line ends.
std::vector<std::string> fileUrls(ByteSpan uriList);

// The file URLs of the file managers' copied-files form: a first line
// "copy" or "cut", then one URL a line ("file:" URIs only, as above).
// Nothing when the first line is neither.
std::optional<std::vector<std::string>> copiedFileUrls(ByteSpan copiedFiles);

// The items an owner's offer reads as: item 0 offers the types of the
// targets in the owner's order (each type once); each file URL is an item of
// its own offering the file-URL type, the first being item 0. `urls` are the
// file URLs of the uri-list target when the owner offers one, else those of
// its copied-files target (item 0 then offers the file-URL type after the
// types of its targets).
struct ItemView {
  std::vector<std::vector<std::string>> types;  // per item
  std::vector<std::string> urls;                // item i's URL is urls[i]
};
ItemView viewOf(const std::vector<std::string>& targets, std::vector<std::string> urls);

}  // namespace quandrel::platform::selection
