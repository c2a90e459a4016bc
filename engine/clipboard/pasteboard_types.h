#pragma once

// Questions about the type lists of pasteboard items.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::pasteboard_types {

// Whether `types` names `type`.
inline bool offers(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace quandrel::pasteboard_types
