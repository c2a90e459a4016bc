#include "app/qt/texts/presence_texts.h"

namespace quandrel {

std::string_view english(PresenceAlert kind) {
  switch (kind) {
    case PresenceAlert::keepAwakeNotSaved:
      return "Keep Awake could not be saved. The previous setting is unchanged.";
    case PresenceAlert::keepAwakeNotChanged:
      return "Keep Awake could not be changed. The other Mac's current setting has been restored. Try again.";
  }
  return {};
}

}  // namespace quandrel
