#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/service_discovery.h"

namespace quandrel::platform {

// Why `txt` cannot be advertised as it stands, empty when it can: every
// entry must have a non-empty key without "=" and fit, as "key=value", in
// the 255 bytes a TXT string holds (longer strings would be cut on the wire).
std::string txtRecordProblem(const TxtRecord& txt);

// The record that the strings of a received TXT record, in wire order, make:
// "key=value" splits at the first "=", a string without one is a key with an
// empty value, keys are lower-cased (DNS-SD compares them without case), the
// first of several strings with the same key wins, and empty strings and
// strings without a key are skipped. Absent when no entry remains (the
// single empty string is how DNS-SD writes "no TXT record").
std::optional<TxtRecord> txtRecordFromStrings(const std::vector<std::string>& strings);

// The strings a record goes on the wire as, one "key=value" per entry (keys
// are unique, so their order carries no meaning). Empty for no record.
std::vector<std::string> txtRecordStrings(const std::optional<TxtRecord>& txt);

}  // namespace quandrel::platform
