#include "engine/clipboard/local_picture_html.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quandrel {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether the attribute value starting at `at` (after "=") names a file URL.
bool fileValue(std::string_view text, std::size_t at) {
  while (at < text.size() && space(text[at])) ++at;
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
  while (at < text.size() && space(text[at])) ++at;
  return text.substr(at, 5) == "file:";
}

}  // namespace

bool showsLocalPicture(std::string_view html) {
  std::string text(html);
  std::transform(text.begin(), text.end(), text.begin(), lower);
  for (const std::string_view name : {"src", "srcset"}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      // An attribute: after the tag name or another attribute, then "=".
      if (at == 0 || !(space(text[at - 1]) || text[at - 1] == '"' || text[at - 1] == '\'' || text[at - 1] == '/'))
        continue;
      std::size_t next = at + name.size();
      while (next < text.size() && space(text[next])) ++next;
      if (next < text.size() && text[next] == '=' && fileValue(text, next + 1)) return true;
    }
  }
  return false;
}

}  // namespace quandrel
