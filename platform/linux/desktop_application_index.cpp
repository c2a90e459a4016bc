#include "platform/linux/desktop_application_index.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/desktop_entry.h"
#include "runtime/state_directory.h"
#include "runtime/unicode.h"

namespace quandrel::platform {

namespace {

constexpr std::uintmax_t kLargestEntry = 65536;
constexpr std::string_view kSuffix = ".desktop";
constexpr std::array<std::string_view, 6> kIconSizes{"64x64", "48x48", "128x128", "96x96", "256x256", "32x32"};

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kLargestEntry) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

DesktopApplicationIndex::DesktopApplicationIndex(std::vector<std::filesystem::path> dataFolders)
    : dataFolders_(std::move(dataFolders)) {}

std::vector<std::filesystem::path> DesktopApplicationIndex::standardDataFolders() {
  std::vector<std::filesystem::path> folders;
  try {
    folders.push_back(dataHome());
  } catch (const std::exception&) {
    // No home folder: the system's entries only.
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const auto end = list.find(':');
    const std::filesystem::path folder(std::string(list.substr(0, end)));
    if (folder.is_absolute()) folders.push_back(folder);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return folders;
}

void DesktopApplicationIndex::refreshLocked() {
  std::vector<std::filesystem::file_time_type> times;
  for (const auto& folder : dataFolders_) {
    std::error_code error;
    times.push_back(std::filesystem::last_write_time(folder / "applications", error));
  }
  if (times == seen_) return;
  seen_ = std::move(times);
  entries_.clear();
  for (const auto& folder : dataFolders_) {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder / "applications", error)) {
      const std::string file = item.path().filename().string();
      if (!file.ends_with(kSuffix) || !item.is_regular_file(error)) continue;
      const auto text = readSmallFile(item.path());
      if (!text) continue;
      const DesktopEntry entry = DesktopEntry::parse(*text);
      entries_.push_back({.fileName = file.substr(0, file.size() - kSuffix.size()),
                          .name = wellFormedUtf8(entry.string("Name").value_or("")),
                          .windowClass = entry.string("StartupWMClass").value_or(""),
                          .icon = entry.string("Icon").value_or("")});
    }
  }
}

std::optional<DesktopApplication> DesktopApplicationIndex::find(std::string_view identifier,
                                                                std::string_view windowClass) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  const Entry* match = nullptr;
  for (const auto& rules : {0, 1, 2}) {
    for (const auto& entry : entries_) {
      const bool matches = rules == 0   ? !windowClass.empty() && entry.windowClass == windowClass
                           : rules == 1 ? entry.fileName == identifier
                                        : equalIgnoringAsciiCase(entry.fileName, identifier);
      if (matches) {
        match = &entry;
        break;
      }
    }
    if (match != nullptr) break;
  }
  if (match == nullptr) return std::nullopt;
  return DesktopApplication{.name = match->name, .iconFile = iconFile(match->icon)};
}

std::optional<std::string> DesktopApplicationIndex::iconFile(const std::string& icon) const {
  if (icon.empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path named(icon);
  if (named.is_absolute()) {
    if (named.extension() == ".png" && std::filesystem::is_regular_file(named, error)) return named.string();
    return std::nullopt;
  }
  // A theme name never holds a folder.
  if (icon.find('/') != std::string::npos) return std::nullopt;
  for (const auto& folder : dataFolders_) {
    for (std::string_view size : kIconSizes) {
      const auto file = folder / "icons/hicolor" / size / "apps" / (icon + ".png");
      if (std::filesystem::is_regular_file(file, error)) return file.string();
    }
    const auto pixmap = folder / "pixmaps" / (icon + ".png");
    if (std::filesystem::is_regular_file(pixmap, error)) return pixmap.string();
  }
  return std::nullopt;
}

DesktopApplicationLookup DesktopApplicationIndex::lookup(std::shared_ptr<DesktopApplicationIndex> index) {
  return [index = std::move(index)](std::string_view identifier, std::string_view windowClass) {
    return index->find(identifier, windowClass);
  };
}

}  // namespace quandrel::platform
