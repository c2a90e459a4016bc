#pragma once

#include <filesystem>

namespace quandrel {

// Whether the program counts as installed, which listening requires (a
// program run from a build tree or a download folder must be installed
// first).
//
// The rule: the executable lies directly in the "bin" folder of an install
// prefix, and the prefix is /usr, /usr/local, /opt/<one name>, or <home>/.local.
// `executable` is absolute and free of symbolic links (as /proc/self/exe
// gives it); a relative path, a bin folder deeper under /opt or anywhere else
// is not installed. An empty or relative `home` matches no home prefix.
bool isInstalledLocation(const std::filesystem::path& executable, const std::filesystem::path& home);

// The rule for this process: /proc/self/exe against the user's home folder
// ($HOME, else the password database's), as written and with its symbolic
// links resolved.
bool runsFromInstalledLocation();

}  // namespace quandrel
