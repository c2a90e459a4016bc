#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quandrel {

// Clears, once, the keyboard focus a newly shown sheet starts with, so that
// no text field of it starts focused, unless the person has already
// interacted with the sheet or typed into the focused field. GUI thread only.
class InitialSheetFocus {
public:
  // The first call only: clears `window`'s focus and returns true, unless
  // `userInteracted`, or the focused widget is a text field that holds text.
  // Every later call returns false and changes nothing.
  bool apply(QWidget& window, bool userInteracted);
  bool consumed() const { return consumed_; }

private:
  bool consumed_ = false;
};

// The sheet's focus anchor: when the sheet's window first becomes the active
// window, it clears the initial focus with an InitialSheetFocus once, on a
// later turn of the event loop, passing whether a key press or a left or
// right mouse press reached that window in between. Its step is not
// retried: when it finds the window gone, hidden or no longer active, the
// chance is gone. Owned by (and watching) the sheet's window.
class InitialSheetFocusAnchor : public QObject {
  Q_OBJECT

public:
  explicit InitialSheetFocusAnchor(QWidget& window);
  ~InitialSheetFocusAnchor() override;

  const InitialSheetFocus& focus() const { return focus_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void schedule();
  void focusStep();

  QPointer<QWidget> window_;
  InitialSheetFocus focus_;
  bool scheduled_ = false;
  // Between scheduling and the step: whether the person pressed a key or a
  // mouse button in the window.
  bool watchingInput_ = false;
  bool interacted_ = false;
};

}  // namespace quandrel
