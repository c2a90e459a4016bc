#include "platform/qt/qt_standard_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace quandrel::platform {

QtStandardTexts::~QtStandardTexts() { remove(); }

bool QtStandardTexts::follow(std::string_view language) {
  if (language == language_) return translator_ != nullptr;
  remove();
  language_ = std::string(language);
  if (language.empty() || language == "en") return false;
  auto translator = std::make_unique<QTranslator>();
  // By locale, so "pt" finds the Brazilian file Qt ships for Portuguese.
  const QLocale locale(QString::fromUtf8(language.data(), static_cast<qsizetype>(language.size())));
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  translator_ = std::move(translator);
  return true;
}

void QtStandardTexts::remove() {
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  translator_.reset();
}

}  // namespace quandrel::platform
