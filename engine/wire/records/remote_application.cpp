#include "engine/wire/records/remote_application.h"

#include <algorithm>

#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kId = "id";
constexpr std::string_view kName = "name";

bool lengthWithin(std::string_view text, std::size_t minimum, std::size_t maximum) {
  return text.size() >= minimum && text.size() <= maximum;
}

// Case is ignored by Unicode case folding, so that letters outside ASCII
// whose folded form is an ASCII letter (the Kelvin sign folds to "k") cannot
// disguise a prefix; bytes that are not UTF-8 fall back to ASCII folding.
std::string foldedForPrefixTest(std::string_view text) {
  if (auto folded = caseFold(text)) return std::move(*folded);
  std::string ascii(text);
  std::transform(ascii.begin(), ascii.end(), ascii.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return ascii;
}

}  // namespace

bool RemoteApplication::isValid() const {
  return lengthWithin(id, 1, kMaximumIdentifierBytes) && lengthWithin(name, 1, kMaximumNameBytes);
}

bool RemoteApplication::isGeneratedViewer(std::string_view bundleID, bool marked) {
  if (marked) return true;
  std::string folded = foldedForPrefixTest(bundleID);
  return folded.starts_with(kDevelopmentViewerPrefix) || folded.starts_with(kViewerPrefix);
}

bool RemoteApplication::isNativeSource() const { return isValid() && !isGeneratedViewer(id, false); }

bool RemoteApplication::catalogueAccepted(const std::vector<RemoteApplication>& applications) {
  return std::all_of(applications.begin(), applications.end(), [](const RemoteApplication& a) { return a.isValid(); });
}

json::Json RemoteApplication::toJson() const { return json::Writer().set(kId, id).set(kName, name).take(); }

RemoteApplication RemoteApplication::fromJson(const json::Json& j) {
  json::Reader r(j);
  return RemoteApplication{r.required<std::string>(kId), r.required<std::string>(kName)};
}

}  // namespace quandrel
