#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/json.h"

namespace quandrel {

// The application version a computer runs, as it travels in the "installedVersion"
// and "installedBuild" fields of a message. Exists only when valid: a build
// of 1 to 32 bytes of ASCII digits and "."; a version, when present, of 1 to
// 32 bytes of ASCII letters, digits, "+", "-" and ".".
class WorkspaceInstalledVersion {
public:
  static constexpr std::size_t kMaximumBytes = 32;

  // The keys of the information dictionary that hold build and version.
  static constexpr std::string_view kBuildKey = "CFBundleVersion";
  static constexpr std::string_view kVersionKey = "CFBundleShortVersionString";

  // Nothing when either part breaks its rule (an invalid version does not
  // fall back to an absent one).
  static std::optional<WorkspaceInstalledVersion> make(std::optional<std::string> version, std::string build);

  // Reads an information dictionary (a JSON object; anything else gives
  // nothing): the build from kBuildKey, a string or a number in its decimal
  // form; the version from kVersionKey when that is a string.
  static std::optional<WorkspaceInstalledVersion> fromInfoDictionary(const json::Json& dictionary);

  // The information dictionary of this program, from its build constants.
  static json::Json applicationInfoDictionary();
  // This program's own version, read once from that dictionary.
  static const std::optional<WorkspaceInstalledVersion>& current();

  const std::optional<std::string>& version() const { return version_; }
  const std::string& build() const { return build_; }

  friend bool operator==(const WorkspaceInstalledVersion&, const WorkspaceInstalledVersion&) = default;

private:
  WorkspaceInstalledVersion(std::optional<std::string> version, std::string build)
      : version_(std::move(version)), build_(std::move(build)) {}

  std::optional<std::string> version_;
  std::string build_;
};

}  // namespace quandrel
