#include "app/qt/texts/arrangement_texts.h"

#include <array>
#include <string>
#include <utility>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

namespace {

// The menu items of the named cells, in DevicePlacement::allCases order.
constexpr std::array<TextKey, 14> kMoveTexts{
    "Move above left",     "Move above",           "Move above right", "Move left",
    "Move right",          "Move below left",      "Move below",       "Move below right",
    "Move above far left", "Move above far right", "Move far left",    "Move far right",
    "Move below far left", "Move below far right",
};

// The index of a named cell in DevicePlacement::allCases, if it is one.
std::optional<std::size_t> namedIndex(const DevicePlacement& cell) {
  for (std::size_t i = 0; i < DevicePlacement::allCases.size(); ++i)
    if (DevicePlacement::allCases[i] == cell) return i;
  return std::nullopt;
}

std::vector<std::string> position(const DevicePlacement& cell) {
  return {std::to_string(cell.column()), std::to_string(cell.row())};
}

}  // namespace

TextKey english(ArrangementAlert kind) {
  switch (kind) {
    case ArrangementAlert::layoutNotSaved:
      return "The workspace layout could not be saved.";
    case ArrangementAlert::mirroredLayoutNotSaved:
      return "The mirrored workspace layout could not be saved.";
  }
  return {};
}

QString placementText(const DevicePlacement& cell) {
  if (namedIndex(cell)) return keyedText(cell.labelKey());
  return catalogueText("Position %@, %@", position(cell));
}

QString placementMoveText(const DevicePlacement& cell) {
  if (const auto index = namedIndex(cell)) return catalogueText(kMoveTexts[*index]);
  return catalogueText("Move to position %@, %@", position(cell));
}

}  // namespace quandrel
