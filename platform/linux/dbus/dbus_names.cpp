#include "platform/linux/dbus/dbus_names.h"

#include <cstddef>

namespace quandrel::platform {

namespace {

constexpr std::size_t kMaximumNameLength = 255;

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Dot-separated elements of [A-Za-z0-9_] (and '-' where `dashes`), at least
// two, none empty; none starting with a digit unless `leadingDigits`.
bool isDottedName(std::string_view name, bool dashes, bool leadingDigits) {
  if (name.empty() || name.size() > kMaximumNameLength) return false;
  int elements = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view element = name.substr(start, end - start);
    if (element.empty() || (!leadingDigits && isDigit(element.front()))) return false;
    for (char c : element) {
      if (!isAlpha(c) && !isDigit(c) && !(dashes && c == '-')) return false;
    }
    ++elements;
    start = end + 1;
  }
  return elements >= 2;
}

bool isArgumentText(std::string_view text) {
  return text.find_first_of(std::string_view("'\\\0", 3)) == std::string_view::npos;
}

void addKey(std::string& rule, const char* key, const std::string& value) {
  if (!value.empty()) rule += std::string(",") + key + "='" + value + "'";
}

}  // namespace

bool isValidBusName(std::string_view name) {
  if (!name.empty() && name.front() == ':') return isDottedName(name.substr(1), true, true);
  return isDottedName(name, true, false);
}

bool isValidInterfaceName(std::string_view name) { return isDottedName(name, false, false); }

bool isValidMemberName(std::string_view name) {
  if (name.empty() || name.size() > kMaximumNameLength || isDigit(name.front())) return false;
  for (char c : name) {
    if (!isAlpha(c) && !isDigit(c)) return false;
  }
  return true;
}

bool isValidObjectPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path == "/") return true;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end == start) return false;
    for (char c : path.substr(start, end - start)) {
      if (!isAlpha(c) && !isDigit(c)) return false;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::string> matchRule(const DbusSignalMatch& match) {
  if ((!match.sender.empty() && !isValidBusName(match.sender)) ||
      (!match.path.empty() && !isValidObjectPath(match.path)) ||
      (!match.interface.empty() && !isValidInterfaceName(match.interface)) ||
      (!match.member.empty() && !isValidMemberName(match.member)) || !isArgumentText(match.arg0)) {
    return std::nullopt;
  }
  std::string rule = "type='signal'";
  addKey(rule, "sender", match.sender);
  addKey(rule, "path", match.path);
  addKey(rule, "interface", match.interface);
  addKey(rule, "member", match.member);
  addKey(rule, "arg0", match.arg0);
  return rule;
}

}  // namespace quandrel::platform
