#pragma once

#include <QIcon>
#include <QPixmap>

namespace quandrel {

// The program's icon: two screens overlapping at one corner on a teal
// rounded square. The same drawing as quandrel.svg (the installed icon), made
// here with the painter so the program needs no SVG support.
QPixmap appIconImage(int size);
// The icon at the sizes window decorations use.
QIcon appIcon();

}  // namespace quandrel
