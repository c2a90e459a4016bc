#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/input/keyboard_language_selection.h"
#include "platform/input_sources.h"
#include "runtime/main_queue.h"

namespace quandrel {

// This machine's keyboard layouts as the input engines see them: the
// identifier of the current one, and the selection of a local layout for
// the layout a controller asks for (the exact one, or the local variant of
// its language; only enabled layouts are ever chosen). A peer's identifier
// is checked with KeyboardLayout::validIdentifier and then only compared
// with the system's own identifiers and handed to InputSources::select.
//
// Main queue only; `sources` outlives the object.
class KeyboardLayouts {
public:
  // The selection behaviour the input receiver takes (see
  // NativeInputReceiver::LayoutSelection).
  using Selection = std::function<void(const std::string& id, std::function<bool()> stillWanted,
                                       std::function<void(bool)> completion)>;

  explicit KeyboardLayouts(platform::InputSources& sources) : sources_(sources) {}

  // The current layout's identifier when it is valid, else nothing.
  std::optional<std::string> current();
  // Makes the layout chosen for `requested` current; true when, on return,
  // it is.
  bool select(const std::string& requested);

  // A selection that runs on `mainQueue`: when still wanted there, selects
  // through `layouts` (failure once it is gone), else reports failure
  // without selecting. The completion runs on the main queue.
  static Selection onMainQueue(std::weak_ptr<KeyboardLayouts> layouts, MainQueue& mainQueue);

  const KeyboardLanguageSelection& languageSelection() const { return languageSelection_; }

private:
  platform::InputSources& sources_;
  KeyboardLanguageSelection languageSelection_;
};

}  // namespace quandrel
