#include "app/qt/resume_windows.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace quandrel {

std::vector<ResumeRect> screenFrames() {
  std::vector<ResumeRect> frames;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    frames.push_back({static_cast<double>(area.x()), static_cast<double>(area.y()), static_cast<double>(area.width()),
                      static_cast<double>(area.height())});
  }
  return frames;
}

ResumeRect windowFrame(const QWidget& window) {
  const QRect frame = window.geometry();
  return {static_cast<double>(frame.x()), static_cast<double>(frame.y()), static_cast<double>(frame.width()),
          static_cast<double>(frame.height())};
}

void placeWindow(QWidget& window, const std::optional<ResumeRect>& frame) {
  if (frame) {
    window.setGeometry(static_cast<int>(std::lround(frame->x)), static_cast<int>(std::lround(frame->y)),
                       static_cast<int>(std::lround(frame->width)), static_cast<int>(std::lround(frame->height)));
    return;
  }
  const QScreen* screen = window.screen();
  if (!screen) return;
  QRect centred(QPoint(), window.size());
  centred.moveCenter(screen->availableGeometry().center());
  window.move(centred.topLeft());
}

}  // namespace quandrel
