#include "engine/wire/wire_command.h"

#include <algorithm>

namespace quandrel {

namespace {

constexpr const auto& kTable = json::EnumStrings<WireCommand>::table;

constexpr bool tableFollowsDeclarationOrder() {
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (ordinal(kTable[i].first) != i) return false;
  return true;
}
static_assert(tableFollowsDeclarationOrder(), "the kind table must list the commands in declaration order");

// The commands sorted by kind string, for a binary search.
constexpr std::array<WireCommand, kWireCommandCount> sortedByString() {
  std::array<WireCommand, kWireCommandCount> sorted = kAllWireCommands;
  std::sort(sorted.begin(), sorted.end(), [](WireCommand a, WireCommand b) { return rawValue(a) < rawValue(b); });
  return sorted;
}
constexpr std::array<WireCommand, kWireCommandCount> kCommandsByString = sortedByString();

constexpr bool stringsAreDistinct() {
  for (std::size_t i = 1; i < kCommandsByString.size(); ++i)
    if (rawValue(kCommandsByString[i - 1]) == rawValue(kCommandsByString[i])) return false;
  return true;
}
static_assert(stringsAreDistinct(), "two commands share a kind string");

}  // namespace

std::optional<WireCommand> wireCommandFromRawValue(std::string_view text) {
  auto it = std::lower_bound(kCommandsByString.begin(), kCommandsByString.end(), text,
                             [](WireCommand command, std::string_view key) { return rawValue(command) < key; });
  if (it == kCommandsByString.end() || rawValue(*it) != text) return std::nullopt;
  return *it;
}

}  // namespace quandrel
