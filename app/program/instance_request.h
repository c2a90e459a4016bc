#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// What a later start asks of the running instance, as the arguments of one
// InstanceMessage:
//   - open: the arguments are links to open (possibly none: only show the
//     workspace); none of them is kPasteIntoArgument;
//   - paste into a folder (the desktop action "Paste from Quandrel"): exactly
//     kPasteIntoArgument and one folder, an absolute path of at most
//     kMaximumFolderBytes bytes without NUL and without "." or ".."
//     components.
// Anything else is malformed: the running instance refuses it unanswered.
// The folder is another process's text: it is only ever opened from "/"
// without following links, never run, formatted or shown as markup.
struct InstanceRequest {
  static constexpr std::string_view kPasteIntoArgument = "--paste-into";
  static constexpr std::size_t kMaximumFolderBytes = 4096;

  enum class Kind { open, pasteInto };

  Kind kind = Kind::open;
  // open only.
  std::vector<std::string> links;
  // pasteInto only.
  std::filesystem::path folder;

  static InstanceRequest open(std::vector<std::string> links) { return {Kind::open, std::move(links), {}}; }
  static InstanceRequest pasteInto(std::filesystem::path folder) { return {Kind::pasteInto, {}, std::move(folder)}; }

  // The request the arguments of a message make, or nothing when malformed.
  static std::optional<InstanceRequest> parse(const std::vector<std::string>& arguments);
  // The folder `text` names when it may be a paste destination (see above).
  static std::optional<std::filesystem::path> pasteFolder(std::string_view text);
  // The message arguments of this request.
  std::vector<std::string> arguments() const;

  friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};

}  // namespace quandrel
