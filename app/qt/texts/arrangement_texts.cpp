#include "app/qt/texts/arrangement_texts.h"

namespace quandrel {

std::string_view english(ArrangementAlert kind) {
  switch (kind) {
    case ArrangementAlert::layoutNotSaved:
      return "The workspace layout could not be saved.";
    case ArrangementAlert::mirroredLayoutNotSaved:
      return "The mirrored workspace layout could not be saved.";
  }
  return {};
}

}  // namespace quandrel
