#include "platform/linux/clipboard/selection_content.h"

#include <algorithm>
#include <array>

namespace quandrel::platform::selection {

namespace {

namespace type = pasteboard_type;

struct Mapping {
  std::string_view type;
  std::array<std::string_view, 2> targets;  // empty entries unused
};

// The one table of pasteboard types and the targets that carry them. The
// program's private types are targets under their own names.
constexpr Mapping kMappings[] = {
    {type::kPlainText, {"UTF8_STRING", "text/plain;charset=utf-8"}},
    {type::kRtf, {"text/rtf", {}}},
    {type::kHtml, {"text/html", {}}},
    {type::kPng, {"image/png", {}}},
    {type::kTiff, {"image/tiff", {}}},
    {type::kJpeg, {"image/jpeg", {}}},
    {type::kHeic, {"image/heic", {}}},
    {type::kGif, {"image/gif", {}}},
    {type::kWebp, {"image/webp", {}}},
    {type::kBmp, {"image/bmp", {}}},
    {type::kFileUrl, {kUriListTarget, {}}},
    {type::kFileManagerNode, {kCopiedFilesTarget, {}}},
    {type::kClipboardSource, {type::kClipboardSource, {}}},
    {type::kRemoteFiles, {type::kRemoteFiles, {}}},
};

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

bool startsWith(const Bytes& data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// The file-manager marker: "copy" or "cut", then one URL a line.
Bytes copiedFiles(const Bytes& given, const std::vector<std::string>& urls) {
  if (startsWith(given, "copy\n") || startsWith(given, "cut\n")) return given;
  std::string text = "copy";
  for (const auto& url : urls) text += "\n" + url;
  return bytesOf(text);
}

std::vector<std::string> urlsOf(const std::vector<Pasteboard::Item>& items) {
  std::vector<std::string> urls;
  for (const auto& item : items) {
    for (const auto& representation : item) {
      if (representation.type == type::kFileUrl) {
        urls.emplace_back(representation.data.begin(), representation.data.end());
      }
    }
  }
  return urls;
}

}  // namespace

std::vector<std::string_view> targetsOf(std::string_view type) {
  for (const auto& mapping : kMappings) {
    if (mapping.type != type) continue;
    std::vector<std::string_view> targets;
    for (auto target : mapping.targets) {
      if (!target.empty()) targets.push_back(target);
    }
    return targets;
  }
  return {};
}

bool readable(std::string_view type) { return type != type::kHeic; }

std::vector<std::string_view> allTargets() {
  std::vector<std::string_view> targets;
  for (const auto& mapping : kMappings) {
    for (auto target : mapping.targets) {
      if (!target.empty()) targets.push_back(target);
    }
  }
  return targets;
}

std::optional<std::string_view> typeOf(std::string_view target) {
  for (const auto& mapping : kMappings) {
    if (std::ranges::find(mapping.targets, target) != mapping.targets.end() && !target.empty()) return mapping.type;
  }
  return std::nullopt;
}

std::vector<TargetData> targetsForItems(const std::vector<Pasteboard::Item>& items) {
  std::vector<TargetData> out;
  const std::vector<std::string> urls = urlsOf(items);
  std::string list;
  for (const auto& url : urls) list += url + "\r\n";
  const Bytes uriList = bytesOf(list);
  bool urlsOffered = false;
  auto offer = [&out](std::string_view target, const Bytes& data) {
    const bool seen = std::ranges::any_of(out, [&](const TargetData& d) { return d.target == target; });
    if (!seen) out.push_back({std::string(target), data});
  };
  for (const auto& representation : items.empty() ? Pasteboard::Item{} : items.front()) {
    if (representation.type == type::kFileUrl) {
      offer(kUriListTarget, uriList);
      urlsOffered = true;
    } else if (representation.type == type::kFileManagerNode) {
      offer(kCopiedFilesTarget, copiedFiles(representation.data, urls));
    } else {
      for (auto target : targetsOf(representation.type)) offer(target, representation.data);
    }
  }
  if (!urlsOffered && !urls.empty()) offer(kUriListTarget, uriList);
  return out;
}

std::vector<std::string> fileUrls(ByteSpan uriList) {
  std::vector<std::string> urls;
  const std::string_view text(reinterpret_cast<const char*>(uriList.data()), uriList.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("file:")) urls.emplace_back(line);
    start = end + 1;
  }
  return urls;
}

std::optional<std::vector<std::string>> copiedFileUrls(ByteSpan copiedFiles) {
  const std::string_view text(reinterpret_cast<const char*>(copiedFiles.data()), copiedFiles.size());
  const std::size_t end = std::min(text.find('\n'), text.size());
  std::string_view marker = text.substr(0, end);
  if (!marker.empty() && marker.back() == '\r') marker.remove_suffix(1);
  if (marker != "copy" && marker != "cut") return std::nullopt;
  return fileUrls(copiedFiles.subspan(end));
}

ItemView viewOf(const std::vector<std::string>& targets, std::vector<std::string> urls) {
  ItemView view;
  std::vector<std::string> first;
  for (const auto& target : targets) {
    const auto type = typeOf(target);
    if (!type) continue;
    if (*type == type::kFileUrl && urls.empty()) continue;
    if (std::ranges::find(first, *type) == first.end()) first.emplace_back(*type);
  }
  if (!urls.empty() && std::ranges::find(first, type::kFileUrl) == first.end()) first.emplace_back(type::kFileUrl);
  if (first.empty()) return view;
  view.types.push_back(std::move(first));
  for (std::size_t i = 1; i < urls.size(); ++i) view.types.push_back({std::string(type::kFileUrl)});
  view.urls = std::move(urls);
  return view;
}

}  // namespace quandrel::platform::selection
