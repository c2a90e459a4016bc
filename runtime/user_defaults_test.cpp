#include "runtime/user_defaults.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "runtime/atomic_file.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quandrel-defaults-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "config" / "user-defaults.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string fileText() const { return std::string(textOf(readFileBounded(file_, 1 << 20))); }

  fs::path dir_;
  fs::path file_;
};

TEST_F(UserDefaultsTest, ChangesAreWrittenThroughAndReadBack) {
  {
    UserDefaults defaults(file_);
    EXPECT_FALSE(defaults.value("missing"));
    EXPECT_FALSE(fs::exists(file_));  // reading creates nothing
    defaults.set("name", "de");
    defaults.set("count", 3);
    EXPECT_EQ(defaults.string("name"), "de");
    EXPECT_FALSE(defaults.string("count"));  // not a string
  }
  struct stat info {};
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  UserDefaults reopened(file_);
  EXPECT_EQ(reopened.string("name"), "de");
  EXPECT_EQ(reopened.value("count"), json::Json(3));
  reopened.remove("name");
  EXPECT_EQ(UserDefaults(file_).value("name"), std::nullopt);
}

TEST_F(UserDefaultsTest, DamagedFileIsNeverOverwritten) {
  for (const std::string damaged : {"{\"name\":", "[1,2]"}) {
    fs::create_directories(file_.parent_path());
    writeFileAtomically(file_, bytesOf(damaged));
    UserDefaults defaults(file_);
    EXPECT_FALSE(defaults.value("name"));
    EXPECT_EQ(defaults.problem(), StateFileProblem::notValid) << "the window names it";
    defaults.set("name", "fr");
    EXPECT_EQ(defaults.string("name"), "fr");  // kept in memory
    EXPECT_EQ(fileText(), damaged);
  }
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_EQ(UserDefaults(file_).problem(), StateFileProblem::notRegular);
  EXPECT_FALSE(UserDefaults(dir_ / "none.json").problem()) << "a missing file is no problem";
}

}  // namespace
}  // namespace quandrel
