#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quandrel {

enum class LogLevel { debug, info, notice, error, fault };

// One value for a log message's "{}" placeholder. Private values (addresses,
// names, anything about the user) appear as "<private>" unless the
// environment sets QUANDREL_LOG_PRIVATE=1. PINs, keys, key codes and typed
// text are never logged at all, not even as private values.
struct LogValue {
  std::string text;
  bool isPublic;
};

LogValue pub(std::string_view text);
LogValue pub(std::int64_t value);
LogValue pub(double value);
LogValue priv(std::string_view text);
LogValue priv(std::int64_t value);

// Keeps the overloads unambiguous for every integer type and for string literals.
template <typename T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, std::int64_t>)
LogValue pub(T value) {
  return pub(static_cast<std::int64_t>(value));
}
template <typename T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, std::int64_t>)
LogValue priv(T value) {
  return priv(static_cast<std::int64_t>(value));
}
inline LogValue pub(const char* text) { return pub(std::string_view(text)); }
inline LogValue pub(const std::string& text) { return pub(std::string_view(text)); }
inline LogValue priv(const char* text) { return priv(std::string_view(text)); }
inline LogValue priv(const std::string& text) { return priv(std::string_view(text)); }

// Fills `format`: each "{}" takes the next value; a "{}" with no value left
// stays as it is and values with no "{}" left are dropped. Private values read
// "<private>" unless `revealPrivate`. Control characters inside values are
// escaped ("\n", "\x1B", ...) so a value cannot forge a log line. The
// substituted text is never scanned for placeholders again.
std::string formatLogMessage(std::string_view format, std::span<const LogValue> values, bool revealPrivate);

// The one-line form written to stderr when the journal is unavailable.
std::string formatLogLine(std::string_view category, LogLevel level, std::string_view message);

// Writes to the systemd journal (SYSLOG_IDENTIFIER "quandrel", SUBSYSTEM the
// bundle identifier, CATEGORY the category, PRIORITY from the level), or one
// line on stderr when the journal cannot be reached. Safe from any thread.
class Logger {
public:
  explicit Logger(std::string category) : category_(std::move(category)) {}

  void log(LogLevel level, std::string_view format, std::initializer_list<LogValue> values = {}) const;
  void debug(std::string_view format, std::initializer_list<LogValue> values = {}) const {
    log(LogLevel::debug, format, values);
  }
  void info(std::string_view format, std::initializer_list<LogValue> values = {}) const {
    log(LogLevel::info, format, values);
  }
  void notice(std::string_view format, std::initializer_list<LogValue> values = {}) const {
    log(LogLevel::notice, format, values);
  }
  void error(std::string_view format, std::initializer_list<LogValue> values = {}) const {
    log(LogLevel::error, format, values);
  }
  void fault(std::string_view format, std::initializer_list<LogValue> values = {}) const {
    log(LogLevel::fault, format, values);
  }

  const std::string& category() const { return category_; }

private:
  std::string category_;
};

}  // namespace quandrel
