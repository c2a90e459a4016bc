#include "platform/linux/avahi/txt_record.h"

#include <algorithm>

namespace quandrel::platform {

std::string txtRecordProblem(const TxtRecord& txt) {
  // One length byte in front of each string on the wire.
  constexpr std::size_t kMaxString = 255;
  for (const auto& [key, value] : txt) {
    if (key.empty()) return "an entry has an empty key";
    if (key.find('=') != std::string::npos) return "the key \"" + key + "\" holds \"=\"";
    if (key.size() + 1 + value.size() > kMaxString) {
      return "the entry \"" + key + "\" is " + std::to_string(key.size() + 1 + value.size()) +
             " bytes as \"key=value\", more than the 255 a TXT string holds";
    }
  }
  return {};
}

std::optional<TxtRecord> txtRecordFromStrings(const std::vector<std::string>& strings) {
  TxtRecord record;
  for (const auto& string : strings) {
    const auto equals = string.find('=');
    std::string key = string.substr(0, equals);
    // Without a key the string means nothing; DNS-SD says to ignore it.
    if (key.empty()) continue;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::string value = equals == std::string::npos ? std::string() : string.substr(equals + 1);
    // The first string with a key is the one that counts.
    record.emplace(std::move(key), std::move(value));
  }
  if (record.empty()) return std::nullopt;
  return record;
}

std::vector<std::string> txtRecordStrings(const std::optional<TxtRecord>& txt) {
  std::vector<std::string> strings;
  if (!txt) return strings;
  for (const auto& [key, value] : *txt) strings.push_back(key + "=" + value);
  return strings;
}

}  // namespace quandrel::platform
