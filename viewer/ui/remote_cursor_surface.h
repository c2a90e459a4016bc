#pragma once

#include <QCursor>
#include <QWidget>

namespace quandrel {

// A view over a remote screen's picture that shows a cursor of its
// subclass's choosing while the pointer is over it. The toolkit shows a
// widget's cursor whenever the pointer is inside the widget, so choosing is
// all a subclass does: it answers `surfaceCursor()` and calls
// `refreshSurfaceCursor()` whenever that answer may have changed. Child
// widgets without a cursor of their own (the picture) show the same one.
// GUI thread only.
class RemoteCursorSurfaceView : public QWidget {
public:
  explicit RemoteCursorSurfaceView(QWidget* parent = nullptr);

  // The cursor to show over the view; the arrow unless a subclass says.
  virtual QCursor surfaceCursor() const;
  // Applies `surfaceCursor()` at once, also while the pointer is inside.
  void refreshSurfaceCursor();
};

}  // namespace quandrel
