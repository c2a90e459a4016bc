#include "platform/folder_opener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quandrel::platform {

namespace {

// Why `path` may not be shown at all, with its facts when it may.
std::string pathRefusal(const std::filesystem::path& path, struct stat& facts) {
  if (!path.is_absolute()) return "not an absolute path";
  if (::lstat(path.c_str(), &facts) != 0) return std::string("cannot be read: ").append(std::strerror(errno));
  if (S_ISLNK(facts.st_mode)) return "a symbolic link";
  return {};
}

}  // namespace

std::string folderRefusal(const std::filesystem::path& folder) {
  struct stat facts {};
  if (auto why = pathRefusal(folder, facts); !why.empty()) return why;
  if (!S_ISDIR(facts.st_mode)) return "not a directory";
  if (facts.st_uid != ::geteuid()) return "owned by another user";
  return {};
}

std::string itemRefusal(const std::filesystem::path& item) {
  struct stat facts {};
  return pathRefusal(item, facts);
}

}  // namespace quandrel::platform
