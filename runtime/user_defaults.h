#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/json.h"
#include "runtime/state_file_problem.h"

namespace quandrel {

// The user's small settings of the program: one JSON object of keys and
// values in "user-defaults.json" in the configuration folder. Reads come from
// memory; every change is written through at once (atomic replacement, the
// folder created with mode 0700). Thread-safe.
//
// A file that cannot be read as a JSON object is reported and left as it is:
// the store then starts empty and keeps changes in memory only, so the user's
// file is never overwritten. A failed write is reported; the change stays in
// memory.
class UserDefaults {
public:
  static constexpr std::string_view kFileName = "user-defaults.json";
  static constexpr std::size_t kMaximumFileBytes = 1048576;

  // Reads `file` now; a missing file is an empty store.
  explicit UserDefaults(std::filesystem::path file);

  // The process's store in configurationDirectory(); created on first use.
  static UserDefaults& standard();

  // The value under `key`, if any.
  std::optional<json::Json> value(std::string_view key) const;
  // The value under `key` when it is a string.
  std::optional<std::string> string(std::string_view key) const;
  void set(std::string_view key, json::Json value);
  void remove(std::string_view key);

  const std::filesystem::path& file() const { return file_; }
  // What was wrong with the file when it could not be read (the program's
  // window says so); none when it was read or did not exist.
  std::optional<StateFileProblem> problem() const { return problem_; }

private:
  void persist();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  json::Json values_ = json::Json::object();
  bool writable_ = true;
  std::optional<StateFileProblem> problem_;
};

}  // namespace quandrel
