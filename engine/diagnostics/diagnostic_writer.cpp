#include "engine/diagnostics/diagnostic_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/atomic_file.h"
#include "runtime/file_descriptor.h"

namespace quandrel {

namespace {

constexpr std::string_view kRecordedKey = "recorded";
constexpr std::string_view kPeerKey = "peer";
constexpr std::string_view kRemoteKey = "remote";
constexpr std::string_view kRecordSnapshotKey = "snapshot";
constexpr std::string_view kRecordEventsKey = "events";

// The size of `name` in `folder` without following a link; 0 when unknown.
std::int64_t sizeAt(int folder, const char* name) {
  struct stat facts {};
  if (::fstatat(folder, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return facts.st_size;
}

// Whether "current.jsonl" in `folder` ends inside a line: its last byte is
// no line feed, because a crash or a full disk cut the last write short.
bool endsInsideLine(int folder, const char* name, std::int64_t size) {
  if (size <= 0) return false;
  FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return false;
  char last = '\n';
  return ::pread(file.get(), &last, 1, size - 1) == 1 && last != '\n';
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

// What waits for the queue; shared between `append` and the queued jobs.
struct DiagnosticWriter::Waiting {
  std::mutex mutex;
  std::int64_t lines = 0;
  std::int64_t bytes = 0;

  void release(std::int64_t size) {
    std::lock_guard lock(mutex);
    lines -= 1;
    bytes -= size;
  }
};

json::Json DiagnosticWriter::Record::toJson() const {
  return json::Writer()
      .set(kRecordedKey, recorded)
      .set(kPeerKey, peer)
      .set(kRemoteKey, remote)
      .set(kRecordSnapshotKey, snapshot)
      .set(kRecordEventsKey, events)
      .take();
}

DiagnosticWriter::DiagnosticWriter(std::filesystem::path directory, std::unique_ptr<EngineQueue> queue,
                                   std::function<double()> wallClock)
    : directory_(std::move(directory)),
      wallClock_(std::move(wallClock)),
      waiting_(std::make_shared<Waiting>()),
      queue_(std::move(queue)) {}

DiagnosticWriter::~DiagnosticWriter() = default;

void DiagnosticWriter::append(const Uuid& peer, bool remote, const DiagnosticSnapshot& snapshot,
                              const std::vector<DiagnosticEvent>& events) {
  Bytes line;
  try {
    line = json::serializeBytes(Record{wallClock_(), peer, remote, snapshot, events}.toJson());
  } catch (const json::EncodeError&) {
    return;
  }
  if (line.size() > kMaximumLineBytes) return;
  const auto size = static_cast<std::int64_t>(line.size());
  if (!admit(size)) return;
  queue_->queue().async([directory = directory_, waiting = waiting_, line = std::move(line), size] {
    write(directory, line);
    waiting->release(size);
  });
}

bool DiagnosticWriter::admit(std::int64_t bytes) {
  std::lock_guard lock(waiting_->mutex);
  if (bytes > kMaximumWaitingBytes || waiting_->lines >= kMaximumWaitingLines) return false;
  if (kMaximumWaitingBytes - waiting_->bytes < bytes) return false;
  waiting_->lines += 1;
  waiting_->bytes += bytes;
  return true;
}

void DiagnosticWriter::write(const std::filesystem::path& directory, const Bytes& line) {
  try {
    ensurePrivateDirectory(directory);
  } catch (const std::exception&) {
    return;
  }
  FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return;
  const std::string current(kCurrentName);
  const std::string previous(kPreviousName);
  const auto size = sizeAt(folder.get(), current.c_str());
  // A torn last line is closed first, so the new record starts a line of its own.
  bool torn = endsInsideLine(folder.get(), current.c_str(), size);
  if (size + static_cast<std::int64_t>(line.size()) + 1 + (torn ? 1 : 0) > kRotationBytes) {
    if (::unlinkat(folder.get(), previous.c_str(), 0) != 0 && errno != ENOENT) return;
    if (::renameat(folder.get(), current.c_str(), folder.get(), previous.c_str()) != 0) return;
    torn = false;
  }
  FileDescriptor file(::openat(folder.get(), current.c_str(),
                               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) return;
  struct stat facts {};
  if (::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return;
  Bytes framed;
  framed.reserve(line.size() + 2);
  if (torn) framed.push_back('\n');
  framed.insert(framed.end(), line.begin(), line.end());
  framed.push_back('\n');
  // A failed write or close loses this line only.
  (void)writeAll(file.get(), framed.data(), framed.size());
  (void)file.close();
}

}  // namespace quandrel
