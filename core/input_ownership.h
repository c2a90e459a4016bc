#pragma once

#include <set>
#include <utility>

#include "core/owned_input.h"

namespace quandrel {

// The keys and buttons pressed through a lease, kept so that they can be let
// go when the lease ends.
class InputOwnership {
public:
  InputOwnership() = default;

  const std::set<OwnedInput>& pressed() const { return pressed_; }

  // True when the input was not held before.
  bool press(OwnedInput input) { return pressed_.insert(input).second; }
  // True when the input was held.
  bool release(OwnedInput input) { return pressed_.erase(input) > 0; }
  // Everything held; afterwards nothing is. The caller lets go of what it returns.
  std::set<OwnedInput> releaseAll() { return std::exchange(pressed_, {}); }

  friend bool operator==(const InputOwnership&, const InputOwnership&) = default;

private:
  std::set<OwnedInput> pressed_;
};

}  // namespace quandrel
