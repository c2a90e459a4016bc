#pragma once

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QScreen>

#include <functional>

namespace quandrel {

// Calls `changed` on `context`'s thread, after the screen list has settled,
// whenever a screen is added or removed or changes its geometry, for as long
// as `context` lives. (A removed screen may still be listed while its own
// signal runs, so the call is queued.)
inline void watchScreenChanges(QObject* context, std::function<void()> changed) {
  auto queued = [context, changed = std::move(changed)] {
    QMetaObject::invokeMethod(context, changed, Qt::QueuedConnection);
  };
  auto watch = [context, queued](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context, queued);
  };
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  auto* application = qGuiApp;
  QObject::connect(application, &QGuiApplication::screenAdded, context, [watch, queued](QScreen* screen) {
    watch(screen);
    queued();
  });
  QObject::connect(application, &QGuiApplication::screenRemoved, context, queued);
}

}  // namespace quandrel
