#include "engine/paste/partial_file_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "engine/fileio/directory_listing.h"
#include "engine/fileio/directory_walk.h"
#include "engine/fileio/file_url.h"
#include "engine/fileio/folder_opening.h"
#include "runtime/atomic_file.h"

namespace quandrel {

namespace {

std::string recordName(const Uuid& pull) { return pull.toString() + std::string(PartialFileRecord::kRecordSuffix); }

// The start of the hidden names of `pull`'s files.
std::string partialPrefix(const Uuid& pull) {
  return std::string(PartialFileRecord::kPartialPrefix) + pull.toString() + "-";
}

FileDescriptor openRecordFolder(const std::filesystem::path& folder) {
  return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The pull a record's file name belongs to.
std::optional<Uuid> pullOfRecord(std::string_view name) {
  if (!name.ends_with(PartialFileRecord::kRecordSuffix)) return std::nullopt;
  name.remove_suffix(PartialFileRecord::kRecordSuffix.size());
  return Uuid::fromString(name);
}

// The complete lines of the record `name` in `folder`; a last line without
// its line feed was torn by a crash and is left out. Nothing when the record
// is not a regular file of at most kMaximumRecordBytes or cannot be read.
std::optional<std::vector<std::string>> recordLines(int folder, const std::string& name) {
  auto file = fileio::openForReadingAt(folder, name);
  if (!file) return std::nullopt;
  const auto status = fileio::statOf(file->get());
  if (!status || !status->isRegularFile() ||
      static_cast<std::uint64_t>(status->size) > PartialFileRecord::kMaximumRecordBytes)
    return std::nullopt;
  std::string text;
  std::vector<std::uint8_t> buffer(65536);
  while (text.size() <= PartialFileRecord::kMaximumRecordBytes) {
    const auto read = fileio::readSome(file->get(), buffer);
    if (!read) return std::nullopt;
    if (*read == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *read);
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The folder a record line names, reached from "/" without following a link.
std::optional<FileDescriptor> recordedFolder(const std::string& url) {
  const auto components = fileio::fileUrlComponents(url);
  if (!components) return std::nullopt;
  try {
    return fileio::openFolderByPath(*components);
  } catch (const std::exception&) {
    return std::nullopt;  // gone, moved, or reached only through a link
  }
}

// Removes the regular files of `folder` whose names start with `prefix`.
std::size_t removePartialFiles(int folder, const std::string& prefix) {
  auto listing = fileio::DirectoryListing::open(folder);
  if (!listing) return 0;
  std::vector<std::string> names;
  while (true) {
    const auto next = listing->next();
    if (!next || !*next) break;
    if ((*next)->starts_with(prefix)) names.push_back(std::move(**next));
  }
  std::size_t removed = 0;
  for (const auto& name : names) {
    const auto status = fileio::statAt(folder, name);
    if (status && status->isRegularFile() && fileio::removeAt(folder, name, false)) ++removed;
  }
  return removed;
}

}  // namespace

PartialFileRecord::PartialFileRecord(std::filesystem::path folder)
    : folder_(std::move(folder)), pull_(Uuid::random()) {}

PartialFileRecord::~PartialFileRecord() { close(); }

std::string PartialFileRecord::nextName() { return partialPrefix(pull_) + std::to_string(++count_); }

bool PartialFileRecord::note(const std::vector<std::string>& components) {
  if (folder_.empty()) return true;
  std::lock_guard lock(mutex_);
  if (!lastNoted_.empty() && components == lastNoted_) return true;
  std::string path;
  for (const auto& component : components) path += "/" + component;
  const auto url = fileio::fileUrlOfPath(path.empty() ? "/" : path);
  if (!url) return false;
  if (noted_.contains(*url)) return true;
  if (!file_ && !open()) return false;
  if (!appendLine(*url)) {
    // A torn line could glue onto the next one: note nothing more.
    file_.reset();
    return false;
  }
  noted_.insert(*url);
  lastNoted_ = components;
  return true;
}

bool PartialFileRecord::open() {
  if (created_) return false;  // made before and broken since
  try {
    ensurePrivateDirectory(folder_);
  } catch (const std::exception&) {
    return false;
  }
  const auto folder = openRecordFolder(folder_);
  if (!folder) return false;
  const auto name = recordName(pull_);
  file_.reset(
      ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file_) return false;
  created_ = true;
  // The record's name must be on the disk before anything it names.
  if (::fsync(folder.get()) != 0) {
    closeLocked();
    return false;
  }
  return true;
}

bool PartialFileRecord::appendLine(const std::string& line) {
  std::string framed = line + "\n";
  const ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(framed.data()), framed.size());
  return fileio::writeAll(file_.get(), bytes) && ::fdatasync(file_.get()) == 0;
}

void PartialFileRecord::close() noexcept {
  std::lock_guard lock(mutex_);
  closeLocked();
}

void PartialFileRecord::closeLocked() noexcept {
  if (!created_) return;
  created_ = false;
  file_.reset();
  noted_.clear();
  if (const auto folder = openRecordFolder(folder_)) (void)::unlinkat(folder.get(), recordName(pull_).c_str(), 0);
}

std::size_t PartialFileRecord::removeLeftovers(const std::filesystem::path& folder) {
  const auto records = openRecordFolder(folder);
  if (!records) return 0;
  std::vector<std::pair<std::string, Uuid>> found;
  if (auto listing = fileio::DirectoryListing::open(records.get())) {
    while (true) {
      const auto next = listing->next();
      if (!next || !*next) break;
      if (const auto pull = pullOfRecord(**next)) found.emplace_back(**next, *pull);
    }
  }
  std::size_t removed = 0;
  for (const auto& [name, pull] : found) {
    const auto status = fileio::statAt(records.get(), name);
    if (!status || !status->isRegularFile()) continue;
    std::set<std::string> urls;
    if (const auto lines = recordLines(records.get(), name)) urls.insert(lines->begin(), lines->end());
    for (const auto& url : urls) {
      if (const auto opened = recordedFolder(url)) removed += removePartialFiles(opened->get(), partialPrefix(pull));
    }
    (void)fileio::removeAt(records.get(), name, false);
  }
  return removed;
}

}  // namespace quandrel
