#include "runtime/state_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "runtime/atomic_file.h"

namespace quandrel {

namespace {

// An environment path counts only when it is set, non-empty and absolute.
std::filesystem::path absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path homeDirectory() {
  if (auto home = absoluteFromEnvironment("HOME"); !home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr)
    return {};
  std::filesystem::path home(result->pw_dir);
  return home.is_absolute() ? home : std::filesystem::path();
}

}  // namespace

std::filesystem::path dataHome() {
  std::filesystem::path data = absoluteFromEnvironment("XDG_DATA_HOME");
  if (!data.empty()) return data;
  std::filesystem::path home = homeDirectory();
  if (home.empty()) fail(FileError::ioFailure);
  return home / ".local" / "share";
}

std::filesystem::path stateDirectory() {
  std::filesystem::path folder = dataHome() / kBundleIdentifier;
  ensurePrivateDirectory(folder);
  return folder;
}

std::filesystem::path configurationHome() {
  std::filesystem::path configHome = absoluteFromEnvironment("XDG_CONFIG_HOME");
  if (!configHome.empty()) return configHome;
  std::filesystem::path home = homeDirectory();
  if (home.empty()) fail(FileError::ioFailure);
  return home / ".config";
}

std::filesystem::path configurationDirectory() { return configurationHome() / kBundleIdentifier; }

}  // namespace quandrel
