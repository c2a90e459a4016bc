#include "runtime/state_directory.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "runtime/atomic_file.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

class StateDirectoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quandrel-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(StateDirectoryTest, LivesUnderXdgDataHomeWithMode0700) {
  ScopedEnvironment data("XDG_DATA_HOME", (dir_ / "data").c_str());
  fs::path folder = stateDirectory();
  EXPECT_EQ(folder, dir_ / "data" / "com.brightwerks.Quandrel");
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(stateDirectory(), folder);  // a second call finds it in place
}

TEST_F(StateDirectoryTest, UnsetEmptyOrRelativeXdgDataHomeFallsBackToHome) {
  ScopedEnvironment home("HOME", dir_.c_str());
  fs::path expected = dir_ / ".local" / "share" / "com.brightwerks.Quandrel";
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    ScopedEnvironment data("XDG_DATA_HOME", value);
    EXPECT_EQ(stateDirectory(), expected) << (value ? value : "(unset)");
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(StateDirectoryTest, RefusesALinkInPlaceOfTheFolder) {
  ScopedEnvironment data("XDG_DATA_HOME", dir_.c_str());
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "com.brightwerks.Quandrel");
  try {
    stateDirectory();
    ADD_FAILURE() << "a link was accepted";
  } catch (const Error<FileError>& e) {
    EXPECT_EQ(e.code(), FileError::isLink);
  }
}

TEST_F(StateDirectoryTest, ConfigurationLivesUnderXdgConfigHomeAndIsNotCreated) {
  ScopedEnvironment home("HOME", dir_.c_str());
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", (dir_ / "config").c_str());
    EXPECT_EQ(configurationDirectory(), dir_ / "config" / "com.brightwerks.Quandrel");
  }
  ScopedEnvironment config("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(configurationDirectory(), dir_ / ".config" / "com.brightwerks.Quandrel");
  EXPECT_FALSE(fs::exists(dir_ / ".config"));
}

}  // namespace
}  // namespace quandrel
