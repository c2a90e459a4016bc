#include "engine/permissions/permission_installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace quandrel {

namespace {

constexpr const char* kSelfExecutable = "/proc/self/exe";

std::optional<PermissionInstallation::FileIdentity> identityOf(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return PermissionInstallation::FileIdentity{static_cast<unsigned long long>(info.st_dev),
                                              static_cast<unsigned long long>(info.st_ino)};
}

}  // namespace

PermissionInstallation::Inspector PermissionInstallation::system() {
  return Inspector{
      .runningExecutable = []() -> std::optional<std::filesystem::path> {
        std::error_code error;
        auto path = std::filesystem::read_symlink(kSelfExecutable, error);
        if (error || !path.is_absolute()) return std::nullopt;
        return path;
      },
      .runningIdentity = []() -> std::optional<FileIdentity> {
        struct stat info {};
        if (::stat(kSelfExecutable, &info) != 0) return std::nullopt;
        return identityOf(info);
      },
      .identityAt = [](const std::filesystem::path& path) -> std::optional<FileIdentity> {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        return identityOf(info);
      },
      .verifyCode = [](const std::filesystem::path&) { return true; },
  };
}

std::optional<std::filesystem::path> PermissionInstallation::restartTarget(const Inspector& inspector) {
  auto path = inspector.runningExecutable();
  if (!path) return std::nullopt;
  auto running = inspector.runningIdentity();
  if (!running) return std::nullopt;
  // A path whose file was replaced or removed ("... (deleted)") leads
  // elsewhere or nowhere: no relaunch then.
  auto found = inspector.identityAt(*path);
  if (!found || *found != *running) return std::nullopt;
  if (!inspector.verifyCode(*path)) return std::nullopt;
  return path;
}

}  // namespace quandrel
