#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/uuid.h"

namespace quandrel {

// What the program wrote for one viewer in its generated folder: the name
// it shows (the remote application's and the peer's: peer text, shown as
// plain text only), whose application it is, its window class, and the
// icon file when there is one.
struct ViewerMetadata {
  static constexpr std::string_view kMetadataFile = "metadata.json";
  static constexpr std::string_view kIconFile = "icon.png";
  static constexpr std::size_t kMaximumBytes = 65536;
  // The name when the folder gives none.
  static constexpr std::string_view kDefaultName = "Quandrel App";

  std::string name{kDefaultName};
  std::optional<Uuid> peer;
  std::optional<std::string> bundle;
  std::string windowClass;
  std::optional<std::filesystem::path> icon;

  // The folder's metadata; defaults for what cannot be read.
  static ViewerMetadata read(const std::filesystem::path& folder);
};

}  // namespace quandrel
