#include "app/qt/pages/rename_popup.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace quandrel {
namespace {

// The popup of a rename button at the right edge of the screen: a window
// assistive technology lists (a Qt::Popup it would not), wholly on the
// screen, closed by Escape without a name.
TEST(RenamePopupTest, IsReachableStaysOnTheScreenAndEscapeKeepsTheName) {
  QWidget window;
  window.resize(400, 300);
  auto* anchor = new QPushButton(QStringLiteral("Rename"), &window);
  anchor->setGeometry(370, 10, 30, 30);
  const QRect area = window.screen()->availableGeometry();
  window.move(area.right() - 400, area.top() + 40);
  window.show();
  std::vector<std::string> saved;
  QPointer<QFrame> popup = openRenamePopup(*anchor,
                                           {"Rename Computer", "Computer name", "", "Reset Name", "Cancel", "Save"},
                                           "Studio", [&](const std::string& name) { saved.push_back(name); });
  ASSERT_NE(popup, nullptr);
  QApplication::processEvents();
  ASSERT_NE(popup->windowHandle(), nullptr);
  EXPECT_NE(popup->windowHandle()->type(), Qt::Popup);
  EXPECT_EQ(popup->accessibleName(), "Rename Computer");
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(application, nullptr);
  bool listed = false;
  for (int i = 0; i < application->childCount(); ++i) listed |= application->child(i)->object() == popup.data();
  EXPECT_TRUE(listed) << "assistive technology does not reach the popup";
  EXPECT_TRUE(area.contains(popup->geometry())) << "the popup leaves the screen";

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(popup, &escape);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(popup, nullptr);
  EXPECT_TRUE(saved.empty());
}

}  // namespace
}  // namespace quandrel
