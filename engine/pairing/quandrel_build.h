#pragma once

#include <string>
#include <string_view>

#include "runtime/state_directory.h"

namespace quandrel {

// Fixed values that identify the program.
struct QuandrelBuild {
  // Names the per-user state folder; the stem of generated viewer identifiers.
  static constexpr std::string_view bundleID = kBundleIdentifier;
  // Window titles and the program's name inside user texts.
  static constexpr std::string_view appName = "Quandrel";
  // The URL scheme the main program handles and the viewer opens.
  static constexpr std::string_view scheme = "quandrel";
  // The maker's web site: absolute HTTPS, path "/".
  static constexpr std::string_view website = "https://www.brightwerks.com/";
  static constexpr std::string_view downloadPath = "products/quandrel/";

  // The program's download page: the web site with "products/quandrel/" appended.
  static std::string downloadPage() { return std::string(website) + std::string(downloadPath); }
};

static_assert(QuandrelBuild::website.starts_with("https://") && QuandrelBuild::website.ends_with('/'));

}  // namespace quandrel
