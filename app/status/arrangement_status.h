#pragma once

namespace quandrel {

// The arrangement texts.

enum class ArrangementAlert {
  layoutNotSaved,
  mirroredLayoutNotSaved,
};

}  // namespace quandrel
