#include "app/program/instance_request.h"

#include <algorithm>

namespace quandrel {

std::optional<std::filesystem::path> InstanceRequest::pasteFolder(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.size() > kMaximumFolderBytes) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path folder(text);
  for (const auto& component : folder) {
    if (component == "." || component == "..") return std::nullopt;
  }
  return folder;
}

std::optional<InstanceRequest> InstanceRequest::parse(const std::vector<std::string>& arguments) {
  const auto marker = std::find(arguments.begin(), arguments.end(), kPasteIntoArgument);
  if (marker == arguments.end()) return open(arguments);
  if (marker != arguments.begin() || arguments.size() != 2) return std::nullopt;
  auto folder = pasteFolder(arguments[1]);
  if (!folder) return std::nullopt;
  return pasteInto(std::move(*folder));
}

std::vector<std::string> InstanceRequest::arguments() const {
  if (kind == Kind::open) return links;
  return {std::string(kPasteIntoArgument), folder.string()};
}

}  // namespace quandrel
