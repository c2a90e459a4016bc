#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "runtime/logger.h"

namespace quandrel {

// A platform service the model was given, or none (logged with the reason)
// when this desktop lacks it; the feature then behaves as without it.
template <typename Service>
std::unique_ptr<Service> serviceOrNone(platform::Created<Service> created, std::string_view name, const Logger& logger) {
  if (created) return std::move(*created);
  logger.notice("Platform service unavailable service={} reason={}", {pub(name), pub(created.error().reason)});
  return nullptr;
}

}  // namespace quandrel
