#include "app/qt/language_settings.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>

#include "app/qt/ui_text.h"
#include "engine/settings/interface_language.h"

namespace quandrel {

namespace {

constexpr std::string_view kLanguageSettingsComment = "Language settings";

// The choices in the order they are offered.
constexpr std::array<InterfaceLanguage, 8> kChoices{
    InterfaceLanguage::system, InterfaceLanguage::en, InterfaceLanguage::de, InterfaceLanguage::es,
    InterfaceLanguage::fr,     InterfaceLanguage::it, InterfaceLanguage::pt, InterfaceLanguage::ru,
};

}  // namespace

LanguageSettings::LanguageSettings(AppLocalization& localization, UserDefaults& defaults, QWidget* parent)
    : QGroupBox(parent),
      localization_(localization),
      defaults_(defaults),
      title_(new QLabel),
      picker_(new QComboBox),
      caption_(new QLabel) {
  for (std::size_t i = 0; i < kChoices.size(); ++i) picker_->addItem(QString());
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  caption_->setWordWrap(true);
  caption_->setForegroundRole(QPalette::PlaceholderText);

  auto* row = new QHBoxLayout;
  row->addWidget(title_);
  row->addStretch(1);
  row->addWidget(picker_);
  auto* rows = new QVBoxLayout(this);
  rows->setSpacing(10);
  rows->setContentsMargins(8, 8, 8, 8);
  rows->addLayout(row);
  rows->addWidget(caption_);

  connect(picker_, &QComboBox::currentIndexChanged, this, &LanguageSettings::picked);
  retranslate();
}

void LanguageSettings::retranslate() {
  setTitle(uiText("Language", kLanguageSettingsComment));
  title_->setText(uiText("App language", kLanguageSettingsComment));
  picker_->setAccessibleName(title_->text());
  caption_->setText(
      uiText("Language changes apply immediately. System language follows your desktop's language settings.",
             kLanguageSettingsComment));
  const QSignalBlocker blocker(picker_);
  const InterfaceLanguage active = localization_.selection();
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    const int index = static_cast<int>(i);
    picker_->setItemText(index, QString::fromStdString(nativeName(kChoices[i], localization_)));
    if (kChoices[i] == active) picker_->setCurrentIndex(index);
  }
}

void LanguageSettings::picked(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= kChoices.size()) return;
  localization_.apply(kChoices[static_cast<std::size_t>(index)], &defaults_);
}

}  // namespace quandrel
