#include "app/qt/pages/desktop_shortcut_recorder.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/setting_controls.h"
#include "platform/key_table.h"

namespace quandrel {

namespace {

constexpr std::string_view kRecorderComment = "Desktop shortcut recorder";
constexpr TextKey kRecorderPressShortcut = "Press a shortcut";
constexpr TextKey kRecorderHint = "Use Ctrl, Alt or Super with a key. Escape cancels.";
constexpr TextKey kRecorderChooseAnother = "Choose another combination.";
constexpr TextKey kRecorderCancel = "Cancel";
constexpr std::uint16_t kRecorderEscapeKey = 53;
constexpr int kRecorderWidth = 380;

// The keys that print nothing, by virtual key code, named as on a PC
// keyboard.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 29> kRecorderKeyNames{{
    {36, "Enter"},    {48, "Tab"},        {49, "Space"}, {51, "Backspace"}, {76, "Keypad Enter"}, {117, "Delete"},
    {116, "Page Up"}, {121, "Page Down"}, {123, "Left"}, {124, "Right"},    {125, "Down"},        {126, "Up"},
    {115, "Home"},    {119, "End"},       {122, "F1"},   {120, "F2"},       {99, "F3"},           {118, "F4"},
    {96, "F5"},       {97, "F6"},         {98, "F7"},    {100, "F8"},       {101, "F9"},          {109, "F10"},
    {103, "F11"},     {111, "F12"},       {105, "F13"},  {107, "F14"},      {113, "F15"},
}};

bool isModifierKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string desktopShortcutLabel(std::uint16_t virtualKey, int qtKey) {
  for (const auto& [key, name] : kRecorderKeyNames) {
    if (key == virtualKey) return std::string(name);
  }
  if (qtKey <= 0x20 || qtKey >= 0x01000000) return {};
  return QString(QChar(char32_t(qtKey))).toUpper().toStdString();
}

std::optional<DesktopShortcut> recordedChord(std::uint32_t xKeycode, Qt::KeyboardModifiers modifiers, int qtKey) {
  if (xKeycode == 0 || xKeycode > 255) return std::nullopt;
  const auto virtualKey = platform::virtualKeyFor(static_cast<std::uint8_t>(xKeycode));
  if (!virtualKey) return std::nullopt;
  // The chord flags in this platform's meaning: Ctrl is command, Super is
  // control, Alt is option.
  std::uint64_t flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= DesktopShortcut::kShift;
  if (modifiers & Qt::ControlModifier) flags |= DesktopShortcut::kCommand;
  if (modifiers & Qt::MetaModifier) flags |= DesktopShortcut::kControl;
  if (modifiers & Qt::AltModifier) flags |= DesktopShortcut::kOption;
  return DesktopShortcut{*virtualKey, flags, desktopShortcutLabel(*virtualKey, qtKey)};
}

DesktopShortcutRecorder::DesktopShortcutRecorder(Finished finished, QWidget* parent)
    : QDialog(parent),
      onFinished_(std::move(finished)),
      pendingLine_(new QLabel),
      invalidLine_(warningCaption()),
      cancel_(new QPushButton) {
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kRecorderWidth);
  setWindowTitle(pageText(kRecorderPressShortcut, kRecorderComment));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* title = headlineLabel();
  title->setText(pageText(kRecorderPressShortcut, kRecorderComment));
  auto* hint = new QLabel(pageText(kRecorderHint, kRecorderComment));
  hint->setWordWrap(true);
  QFont large = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  large.setPointSizeF(pendingLine_->font().pointSizeF() * 1.5);
  pendingLine_->setFont(large);
  pendingLine_->setTextFormat(Qt::PlainText);
  invalidLine_->setText(pageText(kRecorderChooseAnother, kRecorderComment));
  cancel_->setText(pageText(kRecorderCancel, kRecorderComment));
  cancel_->setFocusPolicy(Qt::NoFocus);
  connect(cancel_, &QPushButton::clicked, this, [this] { complete(std::nullopt); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  column->addWidget(title);
  column->addWidget(hint);
  column->addWidget(pendingLine_);
  column->addWidget(invalidLine_);
  column->addLayout(buttons);
  // The program's key events, while recording; the program losing the
  // focus ends it.
  qApp->installEventFilter(this);
  monitoring_ = true;
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) complete(std::nullopt);
  });
  refresh();
}

DesktopShortcutRecorder::~DesktopShortcutRecorder() {
  if (monitoring_) qApp->removeEventFilter(this);
}

void DesktopShortcutRecorder::complete(std::optional<DesktopShortcut> chord) {
  if (finished_) return;
  finished_ = true;
  if (monitoring_) {
    qApp->removeEventFilter(this);
    monitoring_ = false;
  }
  hide();
  if (onFinished_) onFinished_(std::move(chord));
}

void DesktopShortcutRecorder::closeEvent(QCloseEvent* event) {
  complete(std::nullopt);
  QDialog::closeEvent(event);
}

bool DesktopShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      return handle(static_cast<const QKeyEvent&>(*event), true);
    case QEvent::KeyRelease:
      return handle(static_cast<const QKeyEvent&>(*event), false);
    case QEvent::ShortcutOverride:
      // No shortcut of the window fires while recording.
      if (!finished_) event->accept();
      return !finished_;
    default:
      return QDialog::eventFilter(watched, event);
  }
}

bool DesktopShortcutRecorder::handle(const QKeyEvent& event, bool press) {
  if (finished_) return false;
  const auto chord = recordedChord(event.nativeScanCode(), event.modifiers(), event.key());
  if (!press) {
    if (!event.isAutoRepeat() && pending_ && chord && chord->key == pending_->key) complete(pending_);
    return true;
  }
  if (event.key() == Qt::Key_Escape || (chord && chord->key == kRecorderEscapeKey)) {
    complete(std::nullopt);
    return true;
  }
  if (event.isAutoRepeat() || pending_ || isModifierKey(event.key())) return true;
  if (chord && chord->isValid()) {
    pending_ = chord;
    invalid_ = false;
  } else {
    invalid_ = true;
  }
  refresh();
  return true;
}

void DesktopShortcutRecorder::refresh() {
  pendingLine_->setVisible(pending_.has_value());
  if (pending_) pendingLine_->setText(QString::fromStdString(pending_->displayName()));
  invalidLine_->setVisible(invalid_);
}

}  // namespace quandrel
