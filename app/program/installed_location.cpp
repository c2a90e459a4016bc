#include "app/program/installed_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace quandrel {

namespace {

bool isSystemPrefix(const std::filesystem::path& prefix) {
  if (prefix == "/usr" || prefix == "/usr/local") return true;
  return prefix.parent_path() == "/opt" && !prefix.filename().empty();
}

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

bool isInstalledLocation(const std::filesystem::path& executable, const std::filesystem::path& home) {
  if (!executable.is_absolute()) return false;
  const auto normal = executable.lexically_normal();
  const auto bin = normal.parent_path();
  if (bin.filename() != "bin") return false;
  const auto prefix = bin.parent_path();
  if (isSystemPrefix(prefix)) return true;
  if (!home.is_absolute()) return false;
  return prefix == (home / ".local").lexically_normal();
}

bool runsFromInstalledLocation() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return false;
  const auto home = homeFolder();
  if (isInstalledLocation(executable, home)) return true;
  const auto resolved = std::filesystem::weakly_canonical(home, error);
  return !error && isInstalledLocation(executable, resolved);
}

}  // namespace quandrel
