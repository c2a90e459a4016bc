#include "engine/wire/workspace_installed_version.h"

#include <charconv>

#include "core/ascii_text.h"
#include "engine/wire/build_info.h"

namespace quandrel {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool validBuild(std::string_view build) {
  if (build.empty() || build.size() > WorkspaceInstalledVersion::kMaximumBytes) return false;
  for (char c : build)
    if (!isAsciiDigit(c) && c != '.') return false;
  return true;
}

bool validVersion(std::string_view version) {
  if (version.empty() || version.size() > WorkspaceInstalledVersion::kMaximumBytes) return false;
  for (char c : version)
    if (!isAsciiDigit(c) && !isLetter(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// A number's standard text: the decimal digits of an integer, the shortest
// round-trip form of any other number.
std::optional<std::string> numberText(const json::Json& number) {
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number.get<double>());
  if (error != std::errc{}) return std::nullopt;
  return std::string(buffer, end);
}

}  // namespace

std::optional<WorkspaceInstalledVersion> WorkspaceInstalledVersion::make(std::optional<std::string> version,
                                                                         std::string build) {
  if (!validBuild(build)) return std::nullopt;
  if (version && !validVersion(*version)) return std::nullopt;
  return WorkspaceInstalledVersion(std::move(version), std::move(build));
}

std::optional<WorkspaceInstalledVersion> WorkspaceInstalledVersion::fromInfoDictionary(const json::Json& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  auto buildEntry = dictionary.find(kBuildKey);
  if (buildEntry == dictionary.end()) return std::nullopt;
  std::optional<std::string> build;
  if (buildEntry->is_string()) {
    build = buildEntry->get<std::string>();
  } else if (buildEntry->is_number()) {
    build = numberText(*buildEntry);
  }
  if (!build) return std::nullopt;
  std::optional<std::string> version;
  auto versionEntry = dictionary.find(kVersionKey);
  if (versionEntry != dictionary.end() && versionEntry->is_string()) version = versionEntry->get<std::string>();
  return make(std::move(version), std::move(*build));
}

json::Json WorkspaceInstalledVersion::applicationInfoDictionary() {
  json::Json dictionary = json::Json::object();
  dictionary[std::string(kVersionKey)] = std::string(kApplicationVersion);
  dictionary[std::string(kBuildKey)] = std::string(kApplicationBuild);
  return dictionary;
}

const std::optional<WorkspaceInstalledVersion>& WorkspaceInstalledVersion::current() {
  static const std::optional<WorkspaceInstalledVersion> own = fromInfoDictionary(applicationInfoDictionary());
  return own;
}

}  // namespace quandrel
