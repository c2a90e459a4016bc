#include "runtime/logger.h"

#include "runtime/log_level_setting.h"

#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/state_directory.h"

namespace quandrel {

namespace {

constexpr std::string_view kPrivateText = "<private>";
constexpr std::string_view kPlaceholder = "{}";
constexpr const char* kSyslogIdentifier = "quandrel";
// Where sd_journal_send delivers. When nothing listens there it drops the
// message and still reports success, so its presence is checked first.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

int priorityOf(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
  }
  return LOG_ERR;
}

std::string_view nameOf(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
  }
  return "error";
}

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else {
      out.append("\\x");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
}

bool journalIsListening() {
  struct stat info {};
  return ::stat(kJournalSocket, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool revealPrivateValues() {
  static const bool reveal = [] {
    const char* value = std::getenv("QUANDREL_LOG_PRIVATE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return reveal;
}

// The levels in order, by the names QUANDREL_LOG_LEVEL takes.
constexpr LogLevel kLevels[] = {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault};

LogLevel stderrMinimum() {
  static const LogLevel minimum = [] {
    for (LogLevel level : kLevels) {
      if (showsOnStderr(level, std::getenv("QUANDREL_LOG_LEVEL"))) return level;
    }
    return LogLevel::info;
  }();
  return minimum;
}

std::string integerText(std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

LogValue pub(std::string_view text) { return LogValue{std::string(text), true}; }
LogValue pub(std::int64_t value) { return LogValue{integerText(value), true}; }
LogValue pub(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return LogValue{std::string(buffer, result.ptr), true};
}
LogValue priv(std::string_view text) { return LogValue{std::string(text), false}; }
LogValue priv(std::int64_t value) { return LogValue{integerText(value), false}; }

std::string formatLogMessage(std::string_view format, std::span<const LogValue> values, bool revealPrivate) {
  std::string out;
  out.reserve(format.size() + 16 * values.size());
  std::size_t next = 0;
  std::size_t position = 0;
  while (position < format.size()) {
    std::size_t found = format.find(kPlaceholder, position);
    if (found == std::string_view::npos || next == values.size()) {
      out.append(format.substr(position));
      break;
    }
    out.append(format.substr(position, found - position));
    const LogValue& value = values[next++];
    if (value.isPublic || revealPrivate) {
      appendEscaped(out, value.text);
    } else {
      out.append(kPrivateText);
    }
    position = found + kPlaceholder.size();
  }
  return out;
}

bool showsOnStderr(LogLevel level, const char* setting) {
  LogLevel minimum = LogLevel::info;
  for (LogLevel candidate : kLevels) {
    if (setting != nullptr && nameOf(candidate) == setting) minimum = candidate;
  }
  return static_cast<int>(level) >= static_cast<int>(minimum);
}

std::string formatLogLine(std::string_view category, LogLevel level, std::string_view message) {
  std::string line;
  line.reserve(message.size() + category.size() + 32);
  line.append(kSyslogIdentifier).append("[").append(category).append("] ").append(nameOf(level)).append(": ");
  line.append(message).push_back('\n');
  return line;
}

void Logger::log(LogLevel level, std::string_view format, std::initializer_list<LogValue> values) const {
  std::string message = formatLogMessage(format, std::span(values.begin(), values.size()), revealPrivateValues());
  if (journalIsListening()) {
    std::string subsystem(kBundleIdentifier);
    // Every field goes through "%s": neither the message nor the category is
    // ever used as a format string.
    int result = sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", priorityOf(level),
                                 "SYSLOG_IDENTIFIER=%s", kSyslogIdentifier, "SUBSYSTEM=%s", subsystem.c_str(),
                                 "CATEGORY=%s", category_.c_str(), nullptr);
    if (result >= 0) return;
  }
  if (static_cast<int>(level) < static_cast<int>(stderrMinimum())) return;
  std::string line = formatLogLine(category_, level, message);
  // One write per line, so lines from several threads do not interleave.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace quandrel
