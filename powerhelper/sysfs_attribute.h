#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quandrel {

// The text of one small sysfs attribute file without its trailing newline and
// blanks; nothing when it cannot be read (missing, unreadable, a sensor that
// reports an error) or holds more than 4 KiB.
std::optional<std::string> readSysfsAttribute(const std::filesystem::path& file);

// The attribute as a decimal integer (optional sign); nothing when unreadable
// or not exactly one integer.
std::optional<long long> readSysfsInteger(const std::filesystem::path& file);

}  // namespace quandrel
