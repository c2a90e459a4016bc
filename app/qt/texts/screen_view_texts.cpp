#include "app/qt/texts/screen_view_texts.h"

namespace quandrel {

std::string_view english(ScreenViewAlert kind) {
  switch (kind) {
    case ScreenViewAlert::connectBeforeView:
      return "Connect both Macs before starting remote view.";
  }
  return {};
}

}  // namespace quandrel
