#include "runtime/state_file_problem.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "runtime/atomic_file.h"
#include "runtime/error.h"
#include "runtime/json.h"

namespace quandrel {

namespace {

constexpr std::array<std::pair<StateFileProblem, std::string_view>, 4> kProblemNames{{
    {StateFileProblem::unreadable, "unreadable"},
    {StateFileProblem::notValid, "notValid"},
    {StateFileProblem::notRegular, "notRegular"},
    {StateFileProblem::permission, "permission"},
}};

bool readDenied(const std::filesystem::path& file) { return ::access(file.c_str(), R_OK) != 0 && errno == EACCES; }

}  // namespace

StateFileProblem stateFileProblem(const std::exception& error, const std::filesystem::path& file) {
  if (const auto* failure = dynamic_cast<const Error<FileError>*>(&error)) {
    switch (failure->code()) {
      case FileError::isLink:
      case FileError::notRegular:
        return StateFileProblem::notRegular;
      case FileError::tooLarge:
        return StateFileProblem::notValid;
      case FileError::notFound:
      case FileError::ioFailure:
        return readDenied(file) ? StateFileProblem::permission : StateFileProblem::unreadable;
    }
  }
  if (dynamic_cast<const json::DecodeError*>(&error)) return StateFileProblem::notValid;
  // Any other refusal of a file that could be read is one of its contents
  // (a limit, a version, a repeated key: the stores' own checks).
  if (readDenied(file)) return StateFileProblem::permission;
  return ::access(file.c_str(), R_OK) == 0 ? StateFileProblem::notValid : StateFileProblem::unreadable;
}

std::string_view stateFileProblemName(StateFileProblem problem) {
  for (const auto& [candidate, name] : kProblemNames) {
    if (candidate == problem) return name;
  }
  return "unreadable";
}

std::optional<StateFileProblem> stateFileProblemNamed(std::string_view name) {
  for (const auto& [candidate, known] : kProblemNames) {
    if (known == name) return candidate;
  }
  return std::nullopt;
}

}  // namespace quandrel
