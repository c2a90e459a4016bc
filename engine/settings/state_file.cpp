#include "engine/settings/state_file.h"

#include <set>
#include <string>
#include <vector>

#include "engine/transport/device_error.h"
#include "runtime/atomic_file.h"
#include "runtime/error.h"

namespace quandrel::state_file {

const Logger& logger() {
  static const Logger* const instance = new Logger("pairing");
  return *instance;
}

std::optional<Bytes> read(const std::filesystem::path& path) {
  try {
    return readFileBounded(path, kMaximumBytes);
  } catch (const Error<FileError>& e) {
    if (e.code() == FileError::notFound) return std::nullopt;
    if (e.code() == FileError::tooLarge) fail(DeviceError::unsupportedState);
    throw;
  }
}

json::Json parse(ByteSpan data, std::optional<std::string_view> uniqueKeysUnder) {
  if (!uniqueKeysUnder) return json::parse(data);

  struct Frame {
    bool isArray = false;
    bool checked = false;  // the object whose keys must be unique
    std::string lastKey;
    std::set<std::string> keys;
  };
  std::vector<Frame> frames;
  bool repeated = false;
  const auto callback = [&](int, json::Json::parse_event_t event, json::Json& parsed) {
    using Event = json::Json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start: {
        Frame frame;
        frame.isArray = event == Event::array_start;
        frame.checked = !frame.isArray && frames.size() == 1 && !frames.back().isArray &&
                        frames.back().lastKey == *uniqueKeysUnder;
        frames.push_back(std::move(frame));
        break;
      }
      case Event::object_end:
      case Event::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Event::key:
        if (!frames.empty() && parsed.is_string()) {
          Frame& frame = frames.back();
          frame.lastKey = parsed.get<std::string>();
          if (frame.checked && !frame.keys.insert(frame.lastKey).second) repeated = true;
        }
        break;
      case Event::value:
        break;
    }
    return true;
  };
  const std::string_view text = textOf(data);
  json::Json value = json::Json::parse(text, callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) json::throwDecode("not valid JSON");
  if (repeated) fail(DeviceError::unsupportedState);
  return value;
}

void write(const std::filesystem::path& path, const json::Json& value) {
  writeFileAtomically(path, json::serializeBytes(value));
}

}  // namespace quandrel::state_file
