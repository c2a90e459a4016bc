#include "runtime/user_defaults.h"

#include "runtime/atomic_file.h"
#include "runtime/error.h"
#include "runtime/logger.h"
#include "runtime/state_directory.h"

namespace quandrel {

namespace {

const Logger& settingsLogger() {
  static const Logger* const instance = new Logger("user-defaults");
  return *instance;
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  try {
    json::Json stored = json::parse(readFileBounded(file_, kMaximumFileBytes));
    if (!stored.is_object()) json::throwDecode("not an object");
    values_ = std::move(stored);
  } catch (const Error<FileError>& e) {
    if (e.code() == FileError::notFound) return;
    writable_ = false;
    problem_ = stateFileProblem(e, file_);
    settingsLogger().error("User settings file {} could not be used ({}); it is kept and changes stay in memory",
                           {priv(file_.string()), pub(stateFileProblemName(*problem_))});
  } catch (const json::DecodeError& e) {
    writable_ = false;
    problem_ = StateFileProblem::notValid;
    // The parser's words may quote the file.
    settingsLogger().error("User settings file {} is damaged ({}); it is kept and changes stay in memory",
                           {priv(file_.string()), priv(e.what())});
  }
}

UserDefaults& UserDefaults::standard() {
  static UserDefaults* const instance = [] {
    std::filesystem::path folder;
    try {
      folder = configurationDirectory();
    } catch (const Error<FileError>&) {
      settingsLogger().error("No home folder: user settings stay in memory");
    }
    auto* defaults = new UserDefaults(folder.empty() ? std::filesystem::path() : folder / kFileName);
    if (folder.empty()) defaults->writable_ = false;
    return defaults;
  }();
  return *instance;
}

std::optional<json::Json> UserDefaults::value(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  auto stored = value(key);
  if (!stored || !stored->is_string()) return std::nullopt;
  return stored->get<std::string>();
}

void UserDefaults::set(std::string_view key, json::Json value) {
  const std::lock_guard lock(mutex_);
  values_[std::string(key)] = std::move(value);
  persist();
}

void UserDefaults::remove(std::string_view key) {
  const std::lock_guard lock(mutex_);
  if (values_.erase(std::string(key)) == 0) return;
  persist();
}

void UserDefaults::persist() {
  if (!writable_) return;
  try {
    ensurePrivateDirectory(file_.parent_path());
    writeFileAtomically(file_, json::serializeBytes(values_));
  } catch (const std::exception&) {
    settingsLogger().error("User settings could not be saved; the change stays in memory");
  }
}

}  // namespace quandrel
