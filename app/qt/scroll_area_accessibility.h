#pragma once

namespace quandrel {

// What assistive technology sees of a scroll area: its viewport, then the
// containers of its shown scroll bars, then its shown corner widget, the
// elements Qt's toolkit gives it, answered with every index checked.
//
// Qt's own element for a scroll area counts the shown scroll bars afresh
// for every question and reads a child's index without checking it. A
// screen reader asks for the number of children and then for each child in
// turn, through separate calls on the accessibility bus; when a bar goes in
// between (a page hidden behind another hides its bars, content that fits
// again drops its bar), Qt read past the end of its list and the program
// crashed. Here a child past the end is none, and the reader asks again.
// GUI thread only.
class ScrollAreaAccessibility {
public:
  // Makes Qt's accessibility ask this class for every scroll area's
  // element (once); call it before the first window is made.
  static void install();
};

}  // namespace quandrel
