#pragma once

#include <cstddef>
#include <string_view>

namespace quandrel {

class ArrangementView;

// What assistive technology sees of the arrangement grid: a group named
// "Workspace arrangement" whose children are its cells, each a button named
// by what the cell holds, with a press action (ArrangementView::pressCell).
// A cell's element is made once per index and kept while the grid lives; it
// keeps what the cell held when it was last read, and its press does
// nothing once the grid has shrunk below its index or the grid is gone. GUI
// thread only.
class ArrangementAccessibility {
public:
  static constexpr std::string_view kGridName = "Workspace arrangement";

  // Makes Qt's accessibility ask this class for the grid's interface (once).
  static void install();
  // The grid's cells came or went.
  static void announceChildren(ArrangementView& view);
  // Cell `index` is named differently now.
  static void announceName(ArrangementView& view, std::size_t index);
  // The keyboard focus moved to cell `index`.
  static void announceFocus(ArrangementView& view, std::size_t index);
};

}  // namespace quandrel
