#include "engine/sharedwindows/shared_app_keyboard_layout_state.h"

#include <utility>

#include "engine/wire/records/keyboard_layout.h"

namespace quandrel {

bool SharedAppKeyboardLayoutState::update(const std::optional<std::string>& layout, std::set<Uuid> enabledFor) {
  const auto previous = source;
  adopt(layout);
  const bool peersChanged = enabled != enabledFor;
  enabled = std::move(enabledFor);
  return peersChanged || previous != source;
}

void SharedAppKeyboardLayoutState::adopt(const std::optional<std::string>& layout) {
  if (layout && KeyboardLayout::validIdentifier(*layout)) source = *layout;
}

std::optional<std::string> SharedAppKeyboardLayoutState::idFor(const Uuid& peer) const {
  return enabled.contains(peer) ? source : std::nullopt;
}

}  // namespace quandrel
