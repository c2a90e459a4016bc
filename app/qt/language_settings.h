#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include "runtime/app_localization.h"
#include "runtime/user_defaults.h"

namespace quandrel {

// The "Language" group of the settings: "App language" with a choice of the
// eight interface languages (each by its own name; "System language" in the
// active language) and a caption. A pick is stored in `defaults` and applied
// to `localization` at once; the group follows the active choice when it
// changes elsewhere. GUI thread only; `localization` and `defaults` must
// outlive the group.
class LanguageSettings : public QGroupBox {
  Q_OBJECT

public:
  LanguageSettings(AppLocalization& localization, UserDefaults& defaults, QWidget* parent = nullptr);

  // Retitles the group and the "System language" entry and shows the active
  // choice, without reporting it as a pick.
  void retranslate();

  QComboBox& picker() { return *picker_; }

private:
  void picked(int index);

  AppLocalization& localization_;
  UserDefaults& defaults_;
  QLabel* title_;
  QComboBox* picker_;
  QLabel* caption_;
};

}  // namespace quandrel
