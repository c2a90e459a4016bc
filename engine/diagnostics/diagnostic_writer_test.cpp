#include "engine/diagnostics/diagnostic_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"
#include "engine/diagnostics/diagnostics_test_support.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

constexpr double kNow = 1.7e9;

class DiagnosticWriterTest : public ::testing::Test {
protected:
  DiagnosticWriterTest() {
    std::string pattern = (fs::temp_directory_path() / "quandrel-diagnostics-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    folder_ = root_ / "state" / "Diagnostics";
    writer_ = std::make_unique<DiagnosticWriter>(
        folder_, std::make_unique<testing::ManualEngineQueue>(queue_, clock_, idle_), [] { return kNow; });
  }
  ~DiagnosticWriterTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::vector<DiagnosticEvent> events(std::size_t count) {
    return std::vector<DiagnosticEvent>(count, DiagnosticEvent{kNow, DiagnosticCode::fileDecisionSent, 1, 1, kTransfer});
  }
  // The encoded length of the line `append(kPeer, false, {}, events)` writes.
  static std::size_t lineLength(const std::vector<DiagnosticEvent>& list) {
    return json::serialize(DiagnosticWriter::Record{kNow, kPeer, false, {}, list}.toJson()).size();
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::size_t lines(const fs::path& file) {
    const auto text = read(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  static mode_t mode(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 07777;
  }

  fs::path current() const { return folder_ / "current.jsonl"; }
  // Grows "current.jsonl" to `size` bytes that end with a whole line.
  void growCurrent(std::int64_t size) const {
    auto text = read(current());
    text.resize(static_cast<std::size_t>(size) - 1, ' ');
    std::ofstream(current(), std::ios::binary | std::ios::trunc) << text << '\n';
  }
  fs::path previous() const { return folder_ / "previous.jsonl"; }

  DrainableMainQueue queue_;
  ManualScheduler clock_;
  SerialQueue idle_{"diagnostics-test-idle"};
  fs::path root_;
  fs::path folder_;
  std::unique_ptr<DiagnosticWriter> writer_;
};

TEST_F(DiagnosticWriterTest, FirstLineCreatesPrivateFolderAndFile) {
  DiagnosticSnapshot snapshot;
  snapshot.build = 3;
  snapshot.flags = {DiagnosticFlag::inputChannel};
  writer_->append(kPeer, true, snapshot, events(2));
  EXPECT_FALSE(fs::exists(folder_));  // nothing happens before the queue runs
  queue_.drain();

  EXPECT_EQ(mode(root_ / "state"), 0700u);
  EXPECT_EQ(mode(folder_), 0700u);
  EXPECT_EQ(mode(current()), 0600u);
  const auto text = read(current());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto line = json::parse(std::string_view(text).substr(0, text.size() - 1));
  EXPECT_EQ(line, (DiagnosticWriter::Record{kNow, kPeer, true, snapshot, events(2)}.toJson()));
  EXPECT_EQ(line["peer"], "11111111-2222-3333-4444-555555555555");
  EXPECT_FALSE(fs::exists(previous()));
}

TEST_F(DiagnosticWriterTest, RotatesOnlyPastTheLimit) {
  const auto list = events(1);
  const auto n = static_cast<std::int64_t>(lineLength(list));
  writer_->append(kPeer, false, {}, list);
  queue_.drain();
  // Grow "current.jsonl" so that the next line ends exactly at the limit.
  growCurrent(DiagnosticWriter::kRotationBytes - n - 1);
  writer_->append(kPeer, false, {}, list);
  queue_.drain();
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(current())), DiagnosticWriter::kRotationBytes);
  EXPECT_FALSE(fs::exists(previous()));

  writer_->append(kPeer, false, {}, list);  // one byte more than fits: rotate first
  queue_.drain();
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(previous())), DiagnosticWriter::kRotationBytes);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(current())), n + 1);
  EXPECT_EQ(mode(current()), 0600u);

  // The next rotation replaces the older "previous.jsonl".
  growCurrent(DiagnosticWriter::kRotationBytes - n);
  writer_->append(kPeer, false, {}, list);
  queue_.drain();
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(previous())), DiagnosticWriter::kRotationBytes - n);
  EXPECT_EQ(lines(current()), 1u);
}

// A crash cut the last line short: the next record starts on a line of its
// own, and lines that end well get no empty line after them.
TEST_F(DiagnosticWriterTest, RecordAfterATornLineStartsALineOfItsOwn) {
  fs::create_directories(folder_);
  const std::string torn = R"({"recorded":1700000000,"peer":"11111111-2222)";
  { std::ofstream(current(), std::ios::binary) << torn; }
  writer_->append(kPeer, false, {}, events(1));
  writer_->append(kPeer, true, {}, {});
  queue_.drain();

  const auto text = read(current());
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], torn);
  EXPECT_EQ(json::parse(lines[1]), (DiagnosticWriter::Record{kNow, kPeer, false, {}, events(1)}.toJson()));
  EXPECT_EQ(json::parse(lines[2]), (DiagnosticWriter::Record{kNow, kPeer, true, {}, {}}.toJson()));
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(DiagnosticWriterTest, OversizedLinesAreNeverWritten) {
  std::size_t count = 1;
  while (lineLength(events(count + 1)) <= DiagnosticWriter::kMaximumLineBytes) ++count;
  writer_->append(kPeer, false, {}, events(count + 1));  // just over 16384 bytes
  queue_.drain();
  EXPECT_FALSE(fs::exists(current()));
  writer_->append(kPeer, false, {}, events(count));  // the largest that fits
  queue_.drain();
  EXPECT_EQ(fs::file_size(current()), lineLength(events(count)) + 1);
}

TEST_F(DiagnosticWriterTest, WaitingBudgetDropsLinesWhenFull) {
  for (int i = 0; i < 65; ++i) writer_->append(kPeer, false, {}, {});
  EXPECT_EQ(queue_.drain(), 64u);
  EXPECT_EQ(lines(current()), 64u);

  // Sixteen lines of 16 000 bytes fit into 262 144 waiting bytes; a seventeenth does not.
  std::size_t count = 1;
  while (lineLength(events(count + 1)) <= 16000) ++count;
  for (int i = 0; i < 17; ++i) writer_->append(kPeer, false, {}, events(count));
  EXPECT_EQ(queue_.drain(), 16u);
  // Once written, the budget is free again.
  writer_->append(kPeer, false, {}, {});
  EXPECT_EQ(queue_.drain(), 1u);
  EXPECT_EQ(lines(current()), 64u + 16u + 1u);
}

TEST_F(DiagnosticWriterTest, NeverFollowsLinks) {
  const auto elsewhere = root_ / "elsewhere.txt";
  { std::ofstream(elsewhere) << "kept"; }
  fs::create_directories(folder_);
  fs::create_symlink(elsewhere, current());
  writer_->append(kPeer, false, {}, {});
  queue_.drain();
  EXPECT_EQ(read(elsewhere), "kept");
  EXPECT_TRUE(fs::is_symlink(current()));

  // A folder that is a link is not written into either.
  fs::remove_all(folder_);
  const auto other = root_ / "other";
  fs::create_directories(other);
  fs::create_directory_symlink(other, folder_);
  writer_->append(kPeer, false, {}, {});
  queue_.drain();
  EXPECT_TRUE(fs::is_empty(other));
}

TEST_F(DiagnosticWriterTest, NonFiniteValuesDropTheLine) {
  DiagnosticSnapshot snapshot;
  snapshot.input = InputDiagnosticSnapshot{};
  snapshot.input->reportIntervalMS = std::numeric_limits<double>::quiet_NaN();
  writer_->append(kPeer, false, snapshot, {});
  EXPECT_EQ(queue_.drain(), 0u);
  EXPECT_FALSE(fs::exists(current()));
}

}  // namespace
}  // namespace quandrel
