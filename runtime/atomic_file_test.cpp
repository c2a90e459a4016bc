#include "runtime/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "runtime/testing/file_size_limit.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

// A fresh private folder per test, removed afterwards.
class AtomicFileTest : public ::testing::Test {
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
  void expectEntries(std::set<std::string> names, const fs::path& folder = {}) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir_ : folder)) {
      found.insert(entry.path().filename().string());
    }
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

// Every failure below happens even for root, so the tests hold when run as root.
TEST_F(AtomicFileTest, AFailedRenameLeavesTheTargetAndNoTempFile) {
  // A non-empty directory at the target cannot be replaced by a file.
  fs::create_directories(dir_ / "deep" / "occupied");
  writePlain(dir_ / "deep" / "occupied" / "inside", "kept");
  EXPECT_EQ(errorOf([&] { writeFileAtomically(dir_ / "deep" / "occupied", bytesOf("x")); }), FileError::ioFailure);
  expectEntries({"occupied"}, dir_ / "deep");
  EXPECT_EQ(readFileBounded(dir_ / "deep" / "occupied" / "inside", 100), bytesOf("kept"));
}

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFileAndLeavesNoTempFile) {
  fs::path file = dir_ / "state.json";
  writeFileAtomically(file, bytesOf("old"));
  {
    const testing::FileSizeLimit limit(4);
    EXPECT_EQ(errorOf([&] { writeFileAtomically(file, bytesOf("longer than the limit")); }), FileError::ioFailure);
  }
  EXPECT_EQ(readFileBounded(file, 100), bytesOf("old"));
  expectEntries({"state.json"});
}

TEST_F(AtomicFileTest, AFolderThatCannotHoldTheFileFailsAndCreatesNothing) {
  writePlain(dir_ / "plain", "kept");
  for (const fs::path& file : {dir_ / "plain" / "state.json", dir_ / "missing" / "state.json"}) {
    EXPECT_EQ(errorOf([&] { writeFileAtomically(file, bytesOf("x")); }), FileError::ioFailure) << file;
  }
  expectEntries({"plain"});
  EXPECT_EQ(readFileBounded(dir_ / "plain", 100), bytesOf("kept"));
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

TEST_F(AtomicFileTest, EnsurePrivateDirectoryCreatesEveryMissingFolder0700) {
  fs::create_directory(dir_ / "shared");
  ::chmod((dir_ / "shared").c_str(), 0755);
  // A wide umask would leave folders open to others; a narrow one would leave
  // them unwritable for their owner.
  for (mode_t mask : {mode_t(0), mode_t(0077), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    fs::path top = dir_ / "shared" / ("top" + std::to_string(mask));
    mode_t old = ::umask(mask);
    ensurePrivateDirectory(top / "a" / "b");
    ::umask(old);
    for (const fs::path& made : {top, top / "a", top / "a" / "b"}) EXPECT_EQ(modeOf(made), 0700u) << made;
  }
  EXPECT_EQ(modeOf(dir_ / "shared"), 0755u);
  ensurePrivateDirectory(dir_ / "shared");
  EXPECT_EQ(modeOf(dir_ / "shared"), 0755u);
}

TEST_F(AtomicFileTest, EnsurePrivateDirectoryRefusesLinksAndFiles) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  writePlain(dir_ / "file", "x");
  EXPECT_EQ(errorOf([&] { ensurePrivateDirectory(dir_ / "link"); }), FileError::isLink);
  EXPECT_EQ(errorOf([&] { ensurePrivateDirectory(dir_ / "file"); }), FileError::notRegular);
  EXPECT_EQ(errorOf([&] { ensurePrivateDirectory(dir_ / "file" / "below" / "deeper"); }), FileError::ioFailure);
  EXPECT_EQ(fs::file_size(dir_ / "file"), 1u);
  // Below a link to a folder is fine: only the folder itself must be real.
  ensurePrivateDirectory(dir_ / "link" / "inner");
  EXPECT_EQ(modeOf(dir_ / "real" / "inner"), 0700u);
}

}  // namespace
}  // namespace quandrel
