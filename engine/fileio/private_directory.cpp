#include "engine/fileio/private_directory.h"

#include <sys/stat.h>

#include <random>
#include <cerrno>

#include "engine/fileio/directory_walk.h"

namespace quandrel::fileio {
namespace {

constexpr int kAttempts = 100;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string randomSuffix() {
  std::random_device noise;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(kLetters[pick(noise)]);
  return suffix;
}

}  // namespace

SystemResult<PrivateDirectory> makePrivateDirectory(int parent, std::string_view prefix) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = std::string(prefix) + randomSuffix();
    auto made = makeDirectoryAt(parent, name, 0700);
    if (!made && made.error() == EEXIST) continue;
    if (!made) return std::unexpected(made.error());
    auto opened = openDirectoryAt(parent, name);
    if (opened && ::fchmod(opened->get(), 0700) == 0) return PrivateDirectory{std::move(name), std::move(*opened)};
    int error = opened ? errno : opened.error();
    (void)removeAt(parent, name, true);
    return std::unexpected(error);
  }
  return std::unexpected(EEXIST);
}

}  // namespace quandrel::fileio
