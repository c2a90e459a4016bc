#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace quandrel {

// Where the relaunch that applies a grant may start the program from. On
// this platform only the running executable itself is ever started: the
// path the kernel names for it (/proc/self/exe), and only while that path
// still leads to the very file that runs (same device and inode), so a
// replaced or moved program is never started in its place.
struct PermissionInstallation {
  // The identity of a file: device and inode.
  struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };

  // The system's answers the rule needs; tests replace them.
  struct Inspector {
    // The path of the running executable (the target of /proc/self/exe).
    std::function<std::optional<std::filesystem::path>()> runningExecutable;
    // The identity of the file that runs (fstat of /proc/self/exe).
    std::function<std::optional<FileIdentity>()> runningIdentity;
    // The identity of the regular file at `path`, symbolic links followed.
    std::function<std::optional<FileIdentity>(const std::filesystem::path& path)> identityAt;
    // The code-identity check of a candidate; this platform has none, so
    // the system inspector accepts every candidate.
    std::function<bool(const std::filesystem::path& path)> verifyCode;
  };

  // The inspector of this process.
  static Inspector system();

  // The executable the relaunch opens, or none when the running file
  // cannot be read or its path leads elsewhere now.
  static std::optional<std::filesystem::path> restartTarget(const Inspector& inspector);
};

}  // namespace quandrel
