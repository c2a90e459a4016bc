#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "app/qt/pages/symbol_icon.h"

class QPushButton;

namespace quandrel {

// The small pieces every page of the workspace window builds its settings
// from (besides SettingToggle and ContextHelp): captions, headlines, a
// symbol with a text, a section's header with its direction, a settings
// group, and a paired computer's connection badge. Peer names are plain
// text. GUI thread only.

// A caption: smaller type in the secondary colour, plain text, wrapping.
QLabel* captionLabel();
// A caption in orange, for a problem the person can act on.
QLabel* warningCaption();
// A headline: bold, plain text.
QLabel* headlineLabel();
// A page title: large and bold.
QLabel* pageTitleLabel();
// The secondary (caption) colour of `widget`'s palette.
QColor secondaryColor(const QWidget& widget);
// The green of ready and connected states.
QColor readyColor();

// A symbol followed by a text; the symbol is hidden from assistive
// technology, the text is the accessible name.
class SymbolLabel : public QWidget {
  Q_OBJECT

public:
  explicit SymbolLabel(QWidget* parent = nullptr);
  // Shows `symbol` in `color` (the text's own colour when invalid).
  void render(SettingSymbol symbol, const QString& text, const QColor& color = {});
  QLabel& text() { return *text_; }
  QLabel& symbol() { return *symbol_; }

private:
  QLabel* symbol_;
  QLabel* text_;
};

// A section's header: its title with its symbol, and below it the caption
// "From <from> to <to>" naming where the section's traffic comes from and
// goes to (plain-text names).
class SectionHeader : public QWidget {
  Q_OBJECT

public:
  explicit SectionHeader(QWidget* parent = nullptr);
  void render(SettingSymbol symbol, const QString& title, const std::string& from, const std::string& to);
  void retranslate();
  SymbolLabel& title() { return *title_; }
  QLabel& direction() { return *direction_; }

private:
  SymbolLabel* title_;
  QLabel* direction_;
  std::string from_;
  std::string to_;
};

// A settings group: a frame with an optional header, then a column of its
// content, padded 8 points and `spacing` apart.
class SettingSection : public QGroupBox {
  Q_OBJECT

public:
  explicit SettingSection(int spacing = 12, QWidget* parent = nullptr);
  // The header shown at the top (none: the group's own title, setTitle).
  SectionHeader& header();
  QVBoxLayout& content() { return *content_; }

private:
  QVBoxLayout* column_;
  QVBoxLayout* content_;
  SectionHeader* header_ = nullptr;
};

// A paired computer's badge: "Connected" with a green check, or
// "Reconnecting" with circling arrows, then "·" and where it sits.
class PeerStatusBadge : public QWidget {
  Q_OBJECT

public:
  explicit PeerStatusBadge(QWidget* parent = nullptr);
  // `placement` is the already worded label of the computer's cell.
  void render(bool connected, const QString& placement);
  void retranslate();
  SymbolLabel& status() { return *status_; }
  QLabel& placement() { return *placement_; }

private:
  SymbolLabel* status_;
  QLabel* placement_;
  bool connected_ = false;
};

}  // namespace quandrel
