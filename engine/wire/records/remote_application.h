#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/json.h"

namespace quandrel {

// One shareable running application that a machine offers to a paired
// machine. Its identity is `id`. JSON: "id" and "name", both required;
// decoding never validates, receivers call isValid() or catalogueAccepted().
struct RemoteApplication {
  std::string id;    // bundle identifier
  std::string name;  // display name

  static constexpr std::size_t kMaximumIdentifierBytes = 255;
  static constexpr std::size_t kMaximumNameBytes = 512;
  // Bundle identifier prefixes of the viewer bundles this system generates.
  static constexpr std::string_view kViewerPrefix = "com.brightwerks.quandrel.remoteapp.";
  static constexpr std::string_view kDevelopmentViewerPrefix = "com.brightwerks.quandrel.dev.remoteapp.";

  // `id` 1...255 and `name` 1...512 UTF-8 bytes.
  bool isValid() const;
  // True when `marked` (the bundle declares itself a generated viewer) or when
  // the identifier, ignoring case, begins with a viewer prefix.
  static bool isGeneratedViewer(std::string_view bundleID, bool marked);
  // Valid and not a generated viewer: the only applications that may be shared.
  bool isNativeSource() const;
  // A received catalogue is accepted only when every entry is valid (an empty one is).
  static bool catalogueAccepted(const std::vector<RemoteApplication>& applications);

  friend bool operator==(const RemoteApplication&, const RemoteApplication&) = default;

  json::Json toJson() const;
  static RemoteApplication fromJson(const json::Json& j);
};

}  // namespace quandrel
