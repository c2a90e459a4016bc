#include "platform/qt/qt_standard_texts.h"

#include <QFile>
#include <QLibraryInfo>

#include <gtest/gtest.h>

#include "platform/qt/qt_test_application.h"

namespace quandrel::platform {
namespace {

TEST(QtStandardTexts, QtsOwnButtonsFollowTheInterfaceLanguage) {
  qtTestApplication();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(folder + QStringLiteral("/qtbase_de.qm"))) GTEST_SKIP() << "Qt's translations are not installed";
  const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
  QtStandardTexts texts;
  EXPECT_TRUE(texts.follow("de"));
  EXPECT_EQ(cancel(), QStringLiteral("Abbrechen"));
  EXPECT_TRUE(texts.follow("pt")) << "Portuguese finds Qt's Brazilian file";
  EXPECT_EQ(cancel(), QStringLiteral("Cancelar"));
  EXPECT_FALSE(texts.follow("en"));
  EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
  EXPECT_FALSE(texts.follow("xx"));
  EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace quandrel::platform
