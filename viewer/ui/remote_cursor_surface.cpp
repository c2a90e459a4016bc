#include "viewer/ui/remote_cursor_surface.h"

namespace quandrel {

RemoteCursorSurfaceView::RemoteCursorSurfaceView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

QCursor RemoteCursorSurfaceView::surfaceCursor() const { return QCursor(Qt::ArrowCursor); }

void RemoteCursorSurfaceView::refreshSurfaceCursor() { setCursor(surfaceCursor()); }

}  // namespace quandrel
