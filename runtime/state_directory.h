#pragma once

#include <filesystem>
#include <string_view>

namespace quandrel {

inline constexpr std::string_view kBundleIdentifier = "com.brightwerks.Quandrel";

// The folder for the program's persistent state:
// $XDG_DATA_HOME/com.brightwerks.Quandrel, where an unset, empty or relative
// XDG_DATA_HOME means $HOME/.local/share (the password database's home when
// HOME is unset). Created with mode 0700 when missing; throws
// Error<FileError> when it cannot be made or is not a private directory.
std::filesystem::path stateDirectory();

// The user's data folder: $XDG_DATA_HOME, where an unset, empty or relative
// XDG_DATA_HOME means $HOME/.local/share. Not created here; throws
// Error<FileError> (ioFailure) when no home folder is known.
std::filesystem::path dataHome();

// The user's configuration folder: $XDG_CONFIG_HOME, where an unset, empty or
// relative XDG_CONFIG_HOME means $HOME/.config. Not created here; throws
// Error<FileError> (ioFailure) when no home folder is known.
std::filesystem::path configurationHome();

// The folder for the user's settings: configurationHome()/com.brightwerks.Quandrel.
// Not created here (writers create it, mode 0700); throws as configurationHome().
std::filesystem::path configurationDirectory();

}  // namespace quandrel
