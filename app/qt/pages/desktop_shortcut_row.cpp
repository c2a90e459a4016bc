#include "app/qt/pages/desktop_shortcut_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/setting_controls.h"

namespace quandrel {

namespace {

constexpr std::string_view kShortcutRowShortcutComment = "Desktop shortcut";
constexpr TextKey kShortcutRowShortcutTitle = "Desktop shortcut";
constexpr TextKey kShortcutRowShortcutHelp =
    "Open this computer\u2019s screen and control it. Press again to return. Works independently of Show screen "
    "during handoff. Screen sharing access is required on both computers.";
constexpr TextKey kShortcutRowRecordShortcut = "Record shortcut\u2026";
constexpr TextKey kShortcutRowClear = "Clear";

QString shortcutText(TextKey english) { return pageText(english, kShortcutRowShortcutComment); }

}  // namespace

DesktopShortcutRow::DesktopShortcutRow(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel),
      help_(new ContextHelp),
      record_(new QPushButton),
      clear_(new QPushButton),
      error_(warningCaption()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(title_);
  line->addWidget(help_);
  line->addStretch(1);
  line->addWidget(record_);
  line->addWidget(clear_);
  column->addLayout(line);
  column->addWidget(error_);
  connect(record_, &QPushButton::clicked, this, &DesktopShortcutRow::startRecording);
  connect(clear_, &QPushButton::clicked, this, [this] { emit save(std::nullopt); });
  retranslate();
  render(std::nullopt, {});
}

// Leaving while the recorder is up ends the recording like a cancel.
DesktopShortcutRow::~DesktopShortcutRow() {
  if (recorder_ && !recorder_->finishedRecording()) {
    recorder_->complete(std::nullopt);
  }
}

void DesktopShortcutRow::render(const std::optional<DesktopShortcut>& value, const QString& error) {
  value_ = value;
  clear_->setVisible(value.has_value());
  error_->setVisible(!error.isEmpty());
  error_->setText(error);
  retranslate();
}

void DesktopShortcutRow::retranslate() {
  title_->setText(shortcutText(kShortcutRowShortcutTitle));
  help_->setHelp(shortcutText(kShortcutRowShortcutHelp));
  record_->setText(value_ ? QString::fromStdString(value_->displayName()) : shortcutText(kShortcutRowRecordShortcut));
  record_->setAccessibleName(catalogueText("Desktop shortcut: %@", {record_->text().toStdString()}));
  clear_->setText(shortcutText(kShortcutRowClear));
}

void DesktopShortcutRow::startRecording() {
  if (recorder_) return;
  emit recording(true);
  auto* recorder = new DesktopShortcutRecorder([this](std::optional<DesktopShortcut> chord) { finish(chord); },
                                               window());
  recorder->setAttribute(Qt::WA_DeleteOnClose);
  recorder_ = recorder;
  recorder->show();
}

void DesktopShortcutRow::finish(const std::optional<DesktopShortcut>& chord) {
  if (recorder_) recorder_->deleteLater();
  recorder_ = nullptr;
  emit recording(false);
  if (chord) emit save(chord);
}

}  // namespace quandrel
