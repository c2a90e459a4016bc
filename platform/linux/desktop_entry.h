#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel::platform {

// The "[Desktop Entry]" group of a freedesktop desktop entry file, as far as
// the program writes and reads one: keys in order with their values in file
// form (escaped).
//
// Writing: every value is escaped on its way in, so no value can end its
// line or start another key or group; a value the format cannot carry (text
// that is not UTF-8, or a control character other than tab, line feed and
// carriage return) is refused. Reading: other groups, comments and
// localised keys ("Name[de]") are ignored; the last of repeated keys counts.
class DesktopEntry {
public:
  static constexpr std::string_view kGroup = "[Desktop Entry]";

  // --- writing ---
  // A value of type string (also localestring): "\\", tab, line feed and
  // carriage return escaped, and a leading or trailing space as "\s" (readers
  // trim blanks around values). False when refused.
  bool setString(std::string_view key, std::string_view value);
  void setBoolean(std::string_view key, bool value);
  // The Exec key: each argument quoted ("\"", "`", "$" and "\\" escaped
  // inside the quotes, "%" written as "%%"), then escaped as a string. False
  // when an argument is refused.
  bool setExec(const std::vector<std::string>& arguments);
  // The Exec key as setExec writes it, followed by one field code the
  // launcher fills in ("%f": one local file, "%u": one URL); false for any
  // other code or a refused argument.
  bool setExec(const std::vector<std::string>& arguments, std::string_view fieldCode);
  // The file text: the group line, then "key=value" lines, each ending in a
  // line feed.
  std::string text() const;

  // --- reading ---
  static DesktopEntry parse(std::string_view text);
  // The value of `key` with the string escapes resolved.
  std::optional<std::string> string(std::string_view key) const;
  // "true" or "false"; nothing for any other value or a missing key.
  std::optional<bool> boolean(std::string_view key) const;
  // The Exec key's arguments with quoting and "%%" undone; nothing when the
  // key is missing or its quoting is broken (an unterminated quote).
  std::optional<std::vector<std::string>> execArguments() const;

  // --- the escaping rules themselves ---
  static bool isRepresentable(std::string_view value);
  static std::string escapeString(std::string_view value);
  static std::string unescapeString(std::string_view value);
  // One Exec argument in quotes, before the string escaping.
  static std::string quoteArgument(std::string_view argument);

private:
  const std::string* raw(std::string_view key) const;
  void set(std::string_view key, std::string value);

  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace quandrel::platform
