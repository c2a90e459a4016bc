// A scroll area's element while its bars come and go between a reader's
// questions.

#include "app/qt/scroll_area_accessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

namespace quandrel::testing {
namespace {

TEST(ScrollAreaAccessibilityTest, AChildCountedBeforeABarWentIsNoneAndTheBarComesBackWithItsPage) {
  ScrollAreaAccessibility::install();
  QStackedWidget pages;
  auto* area = new QScrollArea;
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area->setWidget(new QLabel(QStringLiteral("Page")));
  auto* other = new QLabel(QStringLiteral("Other page"));
  pages.addWidget(area);
  pages.addWidget(other);
  pages.show();
  QCoreApplication::processEvents();

  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(area);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->role(), QAccessible::Client);
  // The viewport, then the vertical bar's container.
  const int counted = element->childCount();
  ASSERT_EQ(counted, 2);
  EXPECT_EQ(element->child(0)->object(), area->viewport());
  QAccessibleInterface* bar = element->child(1);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->object(), area->verticalScrollBar()->parentWidget());
  EXPECT_EQ(element->indexOfChild(bar), 1);

  // The other page hides this one and its bar: the child the reader counted
  // is gone, not read past the end.
  pages.setCurrentWidget(other);
  EXPECT_EQ(element->childCount(), 1);
  EXPECT_EQ(element->child(counted - 1), nullptr);
  EXPECT_EQ(element->child(-1), nullptr);
  EXPECT_EQ(element->indexOfChild(bar), -1);

  pages.setCurrentWidget(area);
  EXPECT_EQ(element->childCount(), 2);
  EXPECT_EQ(element->child(1)->object(), area->verticalScrollBar()->parentWidget());
}

}  // namespace
}  // namespace quandrel::testing
