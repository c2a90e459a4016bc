#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime/bytes.h"
#include "runtime/json.h"
#include "runtime/logger.h"

namespace quandrel {

// Reading and writing of the small JSON files the stores of paired machines
// keep in the state folder. Used on the caller's thread, synchronously.
namespace state_file {

inline constexpr std::size_t kMaximumBytes = 1048576;

// The file's bytes, or nothing when no file exists at `path`. A file above
// 1 MiB is refused with Error<DeviceError>(unsupportedState) before it is
// read; other failures pass on as Error<FileError> (a link or a non-regular
// file included, so neither is ever read or replaced).
std::optional<Bytes> read(const std::filesystem::path& path);

// Parses the whole file as one JSON value: json::DecodeError when it is not
// JSON. When `uniqueKeysUnder` is given, an object that is the value of that
// key of the top-level object must not name a key twice; a repeated key there
// is Error<DeviceError>(unsupportedState), since the parser would keep only
// one of the two values.
json::Json parse(ByteSpan data, std::optional<std::string_view> uniqueKeysUnder = std::nullopt);

// Replaces the file as a whole: compact JSON through the atomic writer (a
// temp file of mode 0600 in the same folder, renamed over the file).
// Error<FileError> on failure; the old file is then unchanged.
void write(const std::filesystem::path& path, const json::Json& value);

// Where the stores report files they refuse or cannot read ("pairing").
const Logger& logger();

}  // namespace state_file
}  // namespace quandrel
