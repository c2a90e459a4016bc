#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quandrel {

// What is wrong with a state file the program could not use, in the words
// a person can act on.
enum class StateFileProblem {
  // It could not be read (an input/output error, or a reason not known).
  unreadable,
  // Its contents are damaged, of another version, or break a limit.
  notValid,
  // It is a link, a folder or a device, never followed nor replaced.
  notRegular,
  // This user may not read it.
  permission,
};

// The problem `error` (thrown while reading `file`) stands for:
// Error<FileError> by its case (an input/output failure is a permission
// problem when the file is there but this user may not read it),
// json::DecodeError as not valid, and any other error (a store's own check)
// as not valid when the file can be read, else as a permission problem or
// unreadable.
StateFileProblem stateFileProblem(const std::exception& error, const std::filesystem::path& file);

// The case's name ("notValid"): how it travels as a text value.
std::string_view stateFileProblemName(StateFileProblem problem);
std::optional<StateFileProblem> stateFileProblemNamed(std::string_view name);

}  // namespace quandrel
