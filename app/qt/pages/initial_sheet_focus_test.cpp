// The initial focus of a sheet: cleared once, unless the person acted first
// or a field already holds text.

#include "app/qt/pages/initial_sheet_focus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quandrel {
namespace {

void settleFocus() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

struct Sheet {
  QDialog window;
  QLineEdit* field = new QLineEdit;
  QPushButton* button = new QPushButton(QStringLiteral("Button"));
  Sheet() {
    auto* column = new QVBoxLayout(&window);
    column->addWidget(field);
    column->addWidget(button);
  }
  void focus(QWidget* widget) {
    window.show();
    QApplication::setActiveWindow(&window);
    widget->setFocus();
    settleFocus();
  }
};

TEST(InitialSheetFocusTest, ClearsAnEmptyFocusedFieldOnceOnly) {
  Sheet sheet;
  sheet.focus(sheet.field);
  ASSERT_TRUE(sheet.field->hasFocus());
  InitialSheetFocus focus;
  EXPECT_TRUE(focus.apply(sheet.window, false));
  EXPECT_FALSE(sheet.field->hasFocus());
  sheet.field->setFocus();
  EXPECT_FALSE(focus.apply(sheet.window, false)) << "one chance only";
  EXPECT_TRUE(sheet.field->hasFocus());
}

TEST(InitialSheetFocusTest, APersonsActionOrTypedTextKeepsTheFocusAndUsesTheChance) {
  Sheet acted;
  acted.focus(acted.field);
  InitialSheetFocus focus;
  EXPECT_FALSE(focus.apply(acted.window, true));
  EXPECT_TRUE(acted.field->hasFocus());
  EXPECT_FALSE(focus.apply(acted.window, false));

  Sheet typed;
  typed.field->setText(QStringLiteral("12"));
  typed.focus(typed.field);
  InitialSheetFocus second;
  EXPECT_FALSE(second.apply(typed.window, false));
  EXPECT_TRUE(typed.field->hasFocus());
  EXPECT_TRUE(second.consumed());

  Sheet button;
  button.focus(button.button);
  InitialSheetFocus third;
  EXPECT_TRUE(third.apply(button.window, false)) << "a button's focus is cleared too";
  EXPECT_FALSE(button.button->hasFocus());
}

TEST(InitialSheetFocusTest, TheAnchorClearsItAfterTheWindowBecomesActiveUnlessAKeyCameFirst) {
  Sheet sheet;
  auto* anchor = new InitialSheetFocusAnchor(sheet.window);
  sheet.focus(sheet.field);
  settleFocus();
  EXPECT_TRUE(anchor->focus().consumed());
  EXPECT_FALSE(sheet.field->hasFocus());

  Sheet typedFirst;
  typedFirst.window.show();
  QApplication::setActiveWindow(&typedFirst.window);
  typedFirst.field->setFocus();
  auto* watching = new InitialSheetFocusAnchor(typedFirst.window);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
  QCoreApplication::sendEvent(typedFirst.field, &key);
  settleFocus();
  EXPECT_TRUE(watching->focus().consumed());
  EXPECT_TRUE(typedFirst.field->hasFocus()) << "the person's key press came first";
}

}  // namespace
}  // namespace quandrel
