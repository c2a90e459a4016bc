#pragma once

#include <QIcon>
#include <QPixmap>

namespace quandrel {

// The program's mark: two screens overlapping at one corner on a teal
// rounded square. The same drawing as quandrel.svg (the installed icon), made
// here with the painter so the program needs no SVG support.
QPixmap brandMark(int size);
// The mark at the sizes window decorations and tray icons use.
QIcon brandIcon();

}  // namespace quandrel
