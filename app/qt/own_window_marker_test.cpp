// The program marks its own top-level windows as they are shown, so that no
// computer offers them for sharing; on Qt's offscreen platform with the fake
// window services.

#include "app/qt/own_window_marker.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include "platform/fake/fake_window_access.h"

namespace quandrel {
namespace {

TEST(OwnWindowMarkerTest, MarksEachTopLevelWindowWhenShownAndNothingElse) {
  auto made = std::make_unique<platform::FakeWindowAccess>();
  platform::FakeWindowAccess& access = *made;
  OwnWindowMarker marker(std::move(made));
  QCoreApplication::instance()->installEventFilter(&marker);

  QWidget window;
  auto* child = new QLabel("inside", &window);
  child->setAttribute(Qt::WA_NativeWindow);
  for (const std::uint32_t id :
       {static_cast<std::uint32_t>(window.winId()), static_cast<std::uint32_t>(child->winId())}) {
    platform::AccessWindow listed;
    listed.id = id;
    access.putWindow(listed);
  }
  window.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(access.window(static_cast<std::uint32_t>(window.winId()))->own, platform::OwnWindow::program);
  EXPECT_EQ(access.window(static_cast<std::uint32_t>(child->winId()))->own, platform::OwnWindow::none)
      << "a window inside the program's own is not a top-level window";
  QCoreApplication::instance()->removeEventFilter(&marker);
}

}  // namespace
}  // namespace quandrel
