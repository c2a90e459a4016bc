#include "runtime/state_file_problem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "runtime/atomic_file.h"
#include "runtime/error.h"
#include "runtime/json.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

TEST(StateFileProblemTest, NamesWhatIsWrongWithTheFile) {
  std::string pattern = (fs::temp_directory_path() / "quandrel-state-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  const fs::path file = folder / "settings.json";
  std::ofstream(file) << "{ damaged";
  const fs::path missing = folder / "missing.json";

  struct Case {
    const char* name;
    std::exception_ptr error;
    fs::path file;
    StateFileProblem problem;
  };
  const Case cases[] = {
      {"a link", std::make_exception_ptr(Error<FileError>(FileError::isLink)), file, StateFileProblem::notRegular},
      {"a folder", std::make_exception_ptr(Error<FileError>(FileError::notRegular)), folder,
       StateFileProblem::notRegular},
      {"too large", std::make_exception_ptr(Error<FileError>(FileError::tooLarge)), file, StateFileProblem::notValid},
      {"not JSON", std::make_exception_ptr(json::DecodeError("x")), file, StateFileProblem::notValid},
      {"a store's own check", std::make_exception_ptr(std::runtime_error("limit")), file, StateFileProblem::notValid},
      {"gone while read", std::make_exception_ptr(Error<FileError>(FileError::ioFailure)), missing,
       StateFileProblem::unreadable},
  };
  for (const auto& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      EXPECT_EQ(stateFileProblem(error, c.file), c.problem) << c.name;
    }
  }
  if (::geteuid() != 0) {
    fs::permissions(file, fs::perms::none);
    EXPECT_EQ(stateFileProblem(Error<FileError>(FileError::ioFailure), file), StateFileProblem::permission);
  }
  for (auto problem : {StateFileProblem::unreadable, StateFileProblem::notValid, StateFileProblem::notRegular,
                       StateFileProblem::permission}) {
    EXPECT_EQ(stateFileProblemNamed(stateFileProblemName(problem)), problem);
  }
  EXPECT_FALSE(stateFileProblemNamed("fine"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quandrel
