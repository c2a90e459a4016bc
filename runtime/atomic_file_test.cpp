#include "runtime/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quandrel {
namespace {

namespace fs = std::filesystem;

// A fresh private folder per test, removed afterwards.
class AtomicFileTest : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quandrel-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void writePlain(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  // Only the named entries are in the folder: no temp file was left behind.
  void expectEntries(std::set<std::string> names) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, names);
  }

  fs::path dir_;
};

template <typename F>
FileError errorOf(F&& f) {
  try {
    f();
  } catch (const Error<FileError>& e) {
    return e.code();
  }
  ADD_FAILURE() << "no error thrown";
  return FileError::ioFailure;
}

TEST_F(AtomicFileTest, WriteReplaceAndReadRoundTrip) {
  fs::path file = dir_ / "state.json";
  writeFileAtomically(file, bytesOf("first version, rather long"));
  writeFileAtomically(file, bytesOf("second"));

  FileFacts facts;
  EXPECT_EQ(readFileBounded(file, 1024, &facts), bytesOf("second"));
  EXPECT_EQ(facts.size, 6u);
  EXPECT_EQ(facts.mode, 0600u);
  EXPECT_EQ(facts.owner, static_cast<unsigned>(::getuid()));
  expectEntries({"state.json"});

  writeFileAtomically(file, {});
  EXPECT_TRUE(readFileBounded(file, 0).empty());
}

TEST_F(AtomicFileTest, ReplacedFileBecomesMode0600EvenUnderAWideUmaskOrOldMode) {
  fs::path file = dir_ / "keys";
  writePlain(file, "old");
  ::chmod(file.c_str(), 0644);
  mode_t old = ::umask(0);
  writeFileAtomically(file, bytesOf("new"));
  ::umask(old);
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(AtomicFileTest, ALinkAtTheTargetIsReplacedAndItsTargetLeftAlone) {
  fs::path victim = dir_ / "victim";
  writePlain(victim, "untouched");
  fs::path file = dir_ / "state";
  fs::create_symlink(victim, file);

  writeFileAtomically(file, bytesOf("written"));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(readFileBounded(file, 100), bytesOf("written"));
  EXPECT_EQ(readFileBounded(victim, 100), bytesOf("untouched"));
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOldStateAndNoTempFile) {
  // A directory at the target: the rename fails, the temp file must go.
  fs::create_directory(dir_ / "occupied");
  EXPECT_EQ(errorOf([&] { writeFileAtomically(dir_ / "occupied", bytesOf("x")); }), FileError::ioFailure);
  expectEntries({"occupied"});

  EXPECT_EQ(errorOf([&] { writeFileAtomically(dir_ / "missing" / "file", bytesOf("x")); }), FileError::ioFailure);
}

TEST_F(AtomicFileTest, ReadRefusesWhatIsNotAPlainFileWithinBounds) {
  writePlain(dir_ / "big", std::string(101, 'x'));
  fs::create_symlink(dir_ / "big", dir_ / "link");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::size_t maximum;
    FileError expected;
  };
  for (const Case& c : {Case{"link", 1000, FileError::isLink}, Case{"dangling", 1000, FileError::isLink},
                        Case{"folder", 1000, FileError::notRegular}, Case{"fifo", 1000, FileError::notRegular},
                        Case{"big", 100, FileError::tooLarge}, Case{"absent", 1000, FileError::notFound}}) {
    EXPECT_EQ(errorOf([&] { readFileBounded(dir_ / c.name, c.maximum); }), c.expected) << c.name;
  }
  EXPECT_EQ(readFileBounded(dir_ / "big", 101).size(), 101u);
}

TEST_F(AtomicFileTest, RefusalsStillReportTheFacts) {
  writePlain(dir_ / "big", std::string(50, 'x'));
  FileFacts facts;
  EXPECT_EQ(errorOf([&] { readFileBounded(dir_ / "big", 10, &facts); }), FileError::tooLarge);
  EXPECT_EQ(facts.size, 50u);
}

TEST_F(AtomicFileTest, EnsurePrivateDirectoryCreatesMode0700AndKeepsExistingModes) {
  fs::path nested = dir_ / "a" / "b" / "c";
  mode_t old = ::umask(0077);
  ensurePrivateDirectory(nested);
  ::umask(old);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(modeOf(nested), 0700u);

  fs::path existing = dir_ / "shared";
  fs::create_directory(existing);
  ::chmod(existing.c_str(), 0755);
  ensurePrivateDirectory(existing);
  EXPECT_EQ(modeOf(existing), 0755u);
}

TEST_F(AtomicFileTest, EnsurePrivateDirectoryRefusesLinksAndFiles) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  writePlain(dir_ / "file", "x");
  EXPECT_EQ(errorOf([&] { ensurePrivateDirectory(dir_ / "link"); }), FileError::isLink);
  EXPECT_EQ(errorOf([&] { ensurePrivateDirectory(dir_ / "file"); }), FileError::notRegular);
  EXPECT_EQ(errorOf([&] { ensurePrivateDirectory(dir_ / "file" / "below"); }), FileError::ioFailure);
}

}  // namespace
}  // namespace quandrel
