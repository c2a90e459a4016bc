#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/video_picture.h"

namespace quandrel {

// The states a stream of pictures went through, numbered from 1, each with
// the rectangle in which it differs from the state before it (or not known):
// what a consumer that keeps its work on an older state needs to redo only
// what changed since. Keeps the last kKept states. A plain value; its owner
// serialises calls.
class PictureChangeLog {
public:
  static constexpr std::size_t kKept = 16;

  // Records the next state; `changed` is where it differs from the one
  // before, nothing when that is not known. Returns the new state's number.
  std::uint64_t record(std::optional<platform::PictureRect> changed);
  // The rectangle around everything that changed after state `from` up to
  // the latest state: empty (zero size) when `from` is the latest, nothing
  // when it is not known (state 0, a state not kept, or an unknown step).
  std::optional<platform::PictureRect> since(std::uint64_t from) const;
  std::uint64_t latest() const { return latest_; }

private:
  std::deque<std::optional<platform::PictureRect>> changes_;  // of states latest_ - size + 1 ... latest_
  std::uint64_t latest_ = 0;
};

// The smallest rectangle holding both; an empty one counts as nothing.
platform::PictureRect unitedRect(const platform::PictureRect& a, const platform::PictureRect& b);
// Whether `outer` holds all of `inner` (an empty `inner` always).
bool containsRect(const platform::PictureRect& outer, const platform::PictureRect& inner);

}  // namespace quandrel
