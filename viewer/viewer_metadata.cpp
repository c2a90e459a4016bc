#include "viewer/viewer_metadata.h"

#include <exception>

#include "runtime/atomic_file.h"
#include "runtime/json.h"
#include "runtime/unicode.h"

namespace quandrel {

ViewerMetadata ViewerMetadata::read(const std::filesystem::path& folder) {
  ViewerMetadata metadata;
  if (folder.empty()) return metadata;
  try {
    const auto object = json::parse(readFileBounded(folder / kMetadataFile, kMaximumBytes));
    json::Reader reader(object);
    if (auto name = reader.optional<std::string>("name"); name && !name->empty() && isValidUtf8(*name)) {
      metadata.name = *name;
    }
    metadata.peer = reader.optional<Uuid>("peer");
    metadata.bundle = reader.optional<std::string>("bundle");
    metadata.windowClass = reader.optional<std::string>("windowClass").value_or("");
  } catch (const std::exception&) {
    // An unreadable file: the defaults.
  }
  std::error_code error;
  if (std::filesystem::is_regular_file(folder / kIconFile, error)) metadata.icon = folder / kIconFile;
  return metadata;
}

}  // namespace quandrel
