#pragma once

#include <QTranslator>
#include <memory>
#include <string>
#include <string_view>

namespace quandrel::platform {

// The words of Qt's own parts of the windows (standard dialog buttons, a text
// field's context menu, the folder chooser) in the interface language, from
// Qt's translation files ("qtbase_<language>.qm" in Qt's translations folder).
// GUI thread only; the QApplication must exist while this does.
class QtStandardTexts {
public:
  QtStandardTexts() = default;
  ~QtStandardTexts();
  QtStandardTexts(const QtStandardTexts&) = delete;
  QtStandardTexts& operator=(const QtStandardTexts&) = delete;

  // Puts Qt's texts in `language` (an identifier such as "de"). English, or a
  // language whose file is missing, gives Qt's own English words. Returns
  // whether a translation is installed now.
  bool follow(std::string_view language);

private:
  void remove();

  std::unique_ptr<QTranslator> translator_;
  std::string language_;
};

}  // namespace quandrel::platform
