#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace quandrel {

// The folders of a pull decided "skip", by their path from the offered
// item's name down: an item inside one of them is left out with it.
class SkippedFolders {
public:
  void add(std::vector<std::string> folder) { folders_.push_back(std::move(folder)); }

  // Whether `path` lies below one of the folders (the folder itself is not
  // inside itself).
  bool contain(const std::vector<std::string>& path) const {
    return std::ranges::any_of(folders_, [&](const std::vector<std::string>& folder) {
      return path.size() > folder.size() && std::equal(folder.begin(), folder.end(), path.begin());
    });
  }

private:
  std::vector<std::vector<std::string>> folders_;
};

}  // namespace quandrel
