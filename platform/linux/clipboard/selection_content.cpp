#include "platform/linux/clipboard/selection_content.h"

#include <algorithm>
#include <array>
#include <cctype>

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
    {type::kFileManagerNode, {kCopiedFilesTarget, kMateCopiedFilesTarget}},
    {type::kClipboardSource, {type::kClipboardSource, {}}},
    {type::kRemoteFiles, {type::kRemoteFiles, {}}},
};

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string_view textOf(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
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

// The bodies the file managers paste from, as they themselves write them.
std::vector<TargetData> fileListTargets(const std::vector<std::string>& urls) {
  std::string uriList;
  std::string copied = "copy";
  for (const auto& url : urls) {
    uriList += url + "\r\n";
    copied += "\n" + url;
  }
  return {{std::string(kUriListTarget), bytesOf(uriList)},
          {std::string(kCopiedFilesTarget), bytesOf(copied)},
          {std::string(kMateCopiedFilesTarget), bytesOf(copied)}};
}

bool isFileUri(std::string_view entry) { return entry.size() >= 5 && equalsIgnoringCase(entry.substr(0, 5), "file:"); }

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

std::vector<TargetData> targetsForItems(std::vector<Pasteboard::Item> items) {
  std::vector<TargetData> out;
  const std::vector<std::string> urls = urlsOf(items);
  auto seen = [&out](std::string_view target) {
    return std::ranges::any_of(out, [&](const TargetData& d) { return d.target == target; });
  };
  const auto lists = urls.empty() ? std::vector<TargetData>{} : fileListTargets(urls);
  auto offerLists = [&] {
    for (const auto& list : lists) {
      if (!seen(list.target)) out.push_back(list);
    }
  };
  Pasteboard::Item first = items.empty() ? Pasteboard::Item{} : std::move(items.front());
  for (auto& representation : first) {
    if (representation.type == type::kFileUrl || representation.type == type::kFileManagerNode) {
      offerLists();
      continue;
    }
    // The last target of a type takes its bytes; the ones before it a copy.
    std::vector<std::string_view> targets = targetsOf(representation.type);
    std::erase_if(targets, seen);
    for (std::size_t at = 0; at < targets.size(); ++at) {
      out.push_back(
          {std::string(targets[at]), at + 1 < targets.size() ? representation.data : std::move(representation.data)});
    }
  }
  offerLists();
  return out;
}

std::vector<std::string> uriListEntries(ByteSpan uriList) {
  std::string_view text = textOf(uriList);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && !line.starts_with('#')) entries.emplace_back(line);
    start = end + 1;
  }
  return entries;
}

std::optional<CopiedList> copiedFiles(ByteSpan body) {
  const std::string_view text = textOf(body);
  const std::size_t end = std::min(text.find('\n'), text.size());
  std::string_view marker = text.substr(0, end);
  while (!marker.empty() && (marker.back() == '\r' || marker.back() == '\0')) marker.remove_suffix(1);
  if (marker != "copy" && marker != "cut") return std::nullopt;
  return CopiedList{uriListEntries(body.subspan(end)), marker == "cut"};
}

std::string localFileUrl(std::string_view entry, std::string_view hostName) {
  if (!isFileUri(entry) || entry.substr(5, 2) != "//") return std::string(entry);
  const std::string_view rest = entry.substr(7);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(entry);
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !equalsIgnoringCase(host, "localhost") &&
      (hostName.empty() || !equalsIgnoringCase(host, hostName)))
    return std::string(entry);
  return "file://" + std::string(rest.substr(slash));
}

std::optional<CopiedList> copiedFilesOf(const std::vector<std::string>& targets,
                                        const std::function<std::optional<Bytes>(std::string_view target)>& read,
                                        std::string_view hostName) {
  const auto offers = [&targets](std::string_view target) {
    return std::ranges::find(targets, target) != targets.end();
  };
  std::optional<CopiedList> list;
  for (auto target : {kCopiedFilesTarget, kMateCopiedFilesTarget}) {
    if (list || !offers(target)) continue;
    if (auto body = read(target)) list = copiedFiles(*body);
  }
  if (!list && offers(kUriListTarget)) {
    if (auto body = read(kUriListTarget)) {
      auto entries = uriListEntries(*body);
      if (std::ranges::any_of(entries, [](const std::string& entry) { return isFileUri(entry); })) {
        list = CopiedList{std::move(entries), false};
        if (offers(kCutSelectionTarget)) {
          const auto marker = read(kCutSelectionTarget);
          list->cut = marker && textOf(*marker).starts_with('1');
        }
      }
    }
  }
  if (!list || list->entries.empty()) return std::nullopt;
  for (auto& entry : list->entries) entry = localFileUrl(entry, hostName);
  return list;
}

ItemView viewOf(const std::vector<std::string>& targets, const CopiedList& files) {
  ItemView view;
  std::vector<std::string> first;
  const bool hasFiles = !files.entries.empty();
  for (const auto& target : targets) {
    const auto type = typeOf(target);
    if (!type) continue;
    if ((*type == type::kFileUrl || *type == type::kFileManagerNode) && !hasFiles) continue;
    if (std::ranges::find(first, *type) == first.end()) first.emplace_back(*type);
  }
  if (hasFiles && std::ranges::find(first, type::kFileUrl) == first.end()) first.emplace_back(type::kFileUrl);
  if (hasFiles && files.cut) first.emplace_back(type::kFilesCut);
  if (first.empty()) return view;
  view.types.push_back(std::move(first));
  for (std::size_t i = 1; i < files.entries.size(); ++i) view.types.push_back({std::string(type::kFileUrl)});
  view.urls = files.entries;
  return view;
}

}  // namespace quandrel::platform::selection
