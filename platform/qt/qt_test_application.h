#pragma once

#include <stdlib.h>

#include <QApplication>

namespace quandrel::platform {

// The one QApplication of the Qt platform tests, on Qt's offscreen platform
// unless the environment names another. Made on first use.
inline QApplication& qtTestApplication() {
  static int argc = 1;
  static char name[] = "platform_qt_tests";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication instance(argc, argv);
  return instance;
}

}  // namespace quandrel::platform
