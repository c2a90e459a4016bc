#pragma once

namespace quandrel {

// The remote screen texts.

enum class ScreenViewAlert {
  connectBeforeView,
};

}  // namespace quandrel
