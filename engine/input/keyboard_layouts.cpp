#include "engine/input/keyboard_layouts.h"

#include <algorithm>
#include <vector>

#include "engine/wire/records/keyboard_layout.h"

namespace quandrel {

std::optional<std::string> KeyboardLayouts::current() {
  auto id = sources_.currentID();
  if (!id || !KeyboardLayout::validIdentifier(*id)) return std::nullopt;
  return id;
}

bool KeyboardLayouts::select(const std::string& requested) {
  if (!KeyboardLayout::validIdentifier(requested)) return false;
  if (current() == requested) return true;
  auto listed = sources_.enabledKeyboardSources();
  if (!listed) return false;
  std::vector<platform::InputSource> kept;
  for (auto& source : *listed)
    if (source.enabled && source.selectable) kept.push_back(std::move(source));
  std::optional<std::string> language;
  if (auto installed = sources_.installedSource(requested); installed && !installed->id.empty())
    language = installed->language;
  const auto currentID = current();
  std::vector<KeyboardLanguageSelection::Source> enabled;
  for (const auto& source : kept)
    if (!source.id.empty()) enabled.push_back({source.id, source.language});
  const auto target = languageSelection_.target(requested, language, currentID, enabled);
  if (!target) return false;
  if (std::none_of(kept.begin(), kept.end(), [&](const auto& source) { return source.id == *target; })) return false;
  if (current() == target) return true;
  if (!sources_.select(*target)) return false;
  return current() == target;
}

KeyboardLayouts::Selection KeyboardLayouts::onMainQueue(std::weak_ptr<KeyboardLayouts> layouts, MainQueue& mainQueue) {
  return [layouts = std::move(layouts), &mainQueue](const std::string& id, std::function<bool()> stillWanted,
                                                    std::function<void(bool)> completion) {
    mainQueue.async([layouts, id, stillWanted = std::move(stillWanted), completion = std::move(completion)] {
      auto owner = layouts.lock();
      completion(owner && stillWanted() && owner->select(id));
    });
  };
}

}  // namespace quandrel
