#pragma once

class QWidget;

namespace quandrel {

// Whether the workspace window is listed on the desktop's taskbar: on X11
// the window's _NET_WM_STATE_SKIP_TASKBAR state, asked of the window
// manager. Applies to a shown window (the window manager owns the state of
// a mapped window; the shell applies it again whenever it renders). Does
// nothing on other platforms or for a hidden window. GUI thread only.
void setListedOnTaskbar(QWidget& window, bool listed);

}  // namespace quandrel
