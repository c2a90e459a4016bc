#include "platform/linux/desktop_entry.h"

#include <algorithm>

#include "runtime/unicode.h"

namespace quandrel::platform {

namespace {

constexpr std::string_view kExecKey = "Exec";
// Inside a quoted Exec argument these take a backslash before them.
constexpr std::string_view kQuotedEscapes = "\"`$\\";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// "%%" is a literal "%"; other field codes stay as they are.
std::string undoPercent(std::string_view argument) {
  std::string out;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    out.push_back(argument[i]);
    if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
  }
  return out;
}

// Reads one quoted argument starting after its opening quote; moves `at`
// past the closing quote. Nothing when the quote is not closed.
std::optional<std::string> readQuoted(std::string_view line, std::size_t& at) {
  std::string argument;
  while (at < line.size()) {
    const char c = line[at++];
    if (c == '"') return argument;
    if (c == '\\' && at < line.size() && kQuotedEscapes.find(line[at]) != std::string_view::npos) {
      argument.push_back(line[at++]);
      continue;
    }
    argument.push_back(c);
  }
  return std::nullopt;
}

}  // namespace

bool DesktopEntry::isRepresentable(std::string_view value) {
  if (!isValidUtf8(value)) return false;
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f;
  });
}

std::string DesktopEntry::escapeString(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    switch (value[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 || i + 1 == value.size() ? "\\s" : " "; break;
      default: out.push_back(value[i]);
    }
  }
  return out;
}

std::string DesktopEntry::unescapeString(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:
        out.push_back('\\');
        out.push_back(value[i]);
    }
  }
  return out;
}

std::string DesktopEntry::quoteArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (kQuotedEscapes.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  out.push_back('"');
  return out;
}

bool DesktopEntry::setString(std::string_view key, std::string_view value) {
  if (!isRepresentable(value)) return false;
  set(key, escapeString(value));
  return true;
}

void DesktopEntry::setBoolean(std::string_view key, bool value) { set(key, value ? "true" : "false"); }

bool DesktopEntry::setExec(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!isRepresentable(argument)) return false;
    if (!line.empty()) line.push_back(' ');
    line += quoteArgument(argument);
  }
  set(kExecKey, escapeString(line));
  return true;
}

bool DesktopEntry::setExec(const std::vector<std::string>& arguments, std::string_view fieldCode) {
  if (fieldCode != "%f" && fieldCode != "%u") return false;
  if (!setExec(arguments)) return false;
  std::string line = *raw(kExecKey) + " " + std::string(fieldCode);
  set(kExecKey, std::move(line));
  return true;
}

std::string DesktopEntry::text() const {
  std::string out(kGroup);
  out.push_back('\n');
  for (const auto& [key, value] : entries_) out += key + "=" + value + "\n";
  return out;
}

DesktopEntry DesktopEntry::parse(std::string_view text) {
  DesktopEntry entry;
  bool inGroup = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == kGroup;
      continue;
    }
    const auto equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    entry.set(trimmed(line.substr(0, equals)), std::string(trimmed(line.substr(equals + 1))));
  }
  return entry;
}

std::optional<std::string> DesktopEntry::string(std::string_view key) const {
  const std::string* value = raw(key);
  if (value == nullptr) return std::nullopt;
  return unescapeString(*value);
}

std::optional<bool> DesktopEntry::boolean(std::string_view key) const {
  const std::string* value = raw(key);
  if (value == nullptr) return std::nullopt;
  if (*value == "true") return true;
  if (*value == "false") return false;
  return std::nullopt;
}

std::optional<std::vector<std::string>> DesktopEntry::execArguments() const {
  const auto line = string(kExecKey);
  if (!line) return std::nullopt;
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at < line->size()) {
    if (isBlank((*line)[at])) {
      ++at;
      continue;
    }
    if ((*line)[at] == '"') {
      ++at;
      auto quoted = readQuoted(*line, at);
      if (!quoted) return std::nullopt;
      arguments.push_back(undoPercent(*quoted));
      continue;
    }
    const auto end = std::find_if(line->begin() + static_cast<std::ptrdiff_t>(at), line->end(), isBlank);
    const auto stop = static_cast<std::size_t>(end - line->begin());
    arguments.push_back(undoPercent(std::string_view(*line).substr(at, stop - at)));
    at = stop;
  }
  return arguments;
}

const std::string* DesktopEntry::raw(std::string_view key) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

void DesktopEntry::set(std::string_view key, std::string value) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == key; });
  if (found != entries_.end()) {
    found->second = std::move(value);
  } else {
    entries_.emplace_back(std::string(key), std::move(value));
  }
}

}  // namespace quandrel::platform
