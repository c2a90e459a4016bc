#include "engine/remoteapps/shared_app_catalogue.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "runtime/unicode.h"

namespace quandrel {

bool SharedAppCatalogue::qualifies(const platform::RunningApplication& application, bool listsOwnProgram) {
  if (!application.regular || application.identifier.empty()) return false;
  if (application.ownProgram && !listsOwnProgram) return false;
  if (application.name.empty()) return false;
  if (RemoteApplication::isGeneratedViewer(application.identifier, application.generatedViewer)) return false;
  return RemoteApplication{application.identifier, application.name}.isValid();
}

std::vector<RemoteApplication> SharedAppCatalogue::build(const std::vector<platform::RunningApplication>& running,
                                                         bool listsOwnProgram) {
  // Each entry with the key it sorts by: its name composed (UTF-8 byte
  // order is the order of the scalars).
  std::vector<std::pair<std::string, RemoteApplication>> entries;
  std::set<std::string, std::less<>> seen;
  for (const auto& application : running) {
    if (!qualifies(application, listsOwnProgram) || !seen.insert(application.identifier).second) continue;
    std::string key = nfc(application.name).value_or(application.name);
    entries.emplace_back(std::move(key), RemoteApplication{application.identifier, application.name});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (entries.size() > kMaximumEntries) entries.resize(kMaximumEntries);
  std::vector<RemoteApplication> catalogue;
  catalogue.reserve(entries.size());
  for (auto& [key, entry] : entries) catalogue.push_back(std::move(entry));
  return catalogue;
}

}  // namespace quandrel
