#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string_view>

namespace quandrel {

// A help button: a question mark in a circle whose tooltip is the help text and whose click shows
// that text in a small window below it (gone when the person clicks
// elsewhere). Its accessible name is "More information".
class ContextHelp : public QToolButton {
  Q_OBJECT

public:
  explicit ContextHelp(QWidget* parent = nullptr);
  void setHelp(const QString& help);
  const QString& help() const { return help_; }

private:
  void showHelp();

  QString help_;
};

// One Boolean setting: its title, a help button and a switch whose
// accessible name is the title. The switch shows what `render` gave it last:
// a change by the person, or by assistive technology, is reported through
// `toggled` and the switch shows the rendered value again at once, so it
// shows the new value only once the model has taken it (its next render).
class SettingToggle : public QWidget {
  Q_OBJECT

public:
  explicit SettingToggle(QWidget* parent = nullptr);

  // The fixed texts, in the active language.
  void setTexts(const QString& title, const QString& help);
  void render(bool on, bool enabled = true);

  QCheckBox& toggle() { return *toggle_; }
  QLabel& title() { return *title_; }
  ContextHelp& help() { return *help_; }

signals:
  void toggled(bool on);

private:
  QLabel* title_;
  ContextHelp* help_;
  QCheckBox* toggle_;
  bool on_ = false;
};

}  // namespace quandrel
