#pragma once

#include <QWidget>

namespace quandrel {

// The frameless, always-on-top window that covers one display with a peer's
// screen, or, see-through, takes the pointer and keys over that display while
// a peer is controlled without its screen. Black behind its content. Made
// hidden with an empty frame; its owner sets the frame and presents it.
//
// A window the window system does not show is never painted, so pictures can
// only be drawn into a mapped panel: `mapForDrawing()` maps it fully
// transparent and without focus, and `presentWithoutActivatingApplication()`
// then makes it opaque and key. Transparency is the window's opacity, which
// a compositing manager applies; without one the mapped panel shows black
// while it waits for its first picture, and the input surface shows black.
// GUI thread only.
class RemoteScreenPanel final : public QWidget {
public:
  RemoteScreenPanel();

  // Maps the panel, fully transparent, without taking focus and letting the
  // pointer through to the windows below, so that its content can draw
  // before it is presented. Nothing when already mapped.
  void mapForDrawing();
  // Shows the panel in front of every other window and gives it the
  // keyboard focus. X11 has no application activation apart from the focused
  // window: this raises the panel and asks the input focus for it alone, so
  // no other window of the program comes forward.
  void presentWithoutActivatingApplication();
  // Unmaps the panel.
  void orderOut();
  // Presented (and not ordered out since).
  bool isPresented() const { return presented_; }
  // True when presented, mapped and exposed: the window system shows at least
  // part of it on the current desktop (an unmapped desktop or a minimised or
  // fully obscured panel is not exposed where the window system reports
  // obscuring).
  bool isAvailableForRemoteControl() const;
  // Opaque, or see-through (the input surface). Applies when presented.
  void setOpaque(bool opaque);
  bool isOpaque() const { return opaque_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void setTakesInput(bool takesInput);

  bool presented_ = false;
  bool opaque_ = true;
};

}  // namespace quandrel
