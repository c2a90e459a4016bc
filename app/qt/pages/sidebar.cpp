#include "app/qt/pages/sidebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "app/qt/brand_mark.h"
#include "app/qt/pages/page_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kSidebarComment = "Sidebar";
constexpr std::array<WorkspaceSection, 2> kSections{WorkspaceSection::workspace, WorkspaceSection::settings};
constexpr std::array<TextKey, 2> kSectionTitles{"Workspace", "Settings"};
constexpr TextKey kActive = "Quandrel is active";
constexpr TextKey kPaused = "Quandrel is paused";
constexpr const char* kSectionStyle =
    "QPushButton { text-align: left; padding: 8px 12px; border: none; border-radius: 7px; background: %1; }";

QString sidebarText(TextKey english) { return pageText(english, kSidebarComment); }

std::size_t sectionIndex(WorkspaceSection section) { return section == WorkspaceSection::settings ? 1 : 0; }

}  // namespace

WorkspaceSidebar::WorkspaceSidebar(QWidget* parent)
    : QWidget(parent), mark_(new QLabel), name_(new QLabel), runningIcon_(new QLabel), running_(new QLabel) {
  setFixedWidth(kWidth);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(14, 0, 14, 14);
  header->setSpacing(10);
  mark_->setAccessibleName(QString::fromLatin1(BrandMark::kAccessibleName));
  name_->setText(catalogueText("Quandrel"));
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  header->addWidget(mark_);
  header->addWidget(name_);
  header->addStretch(1);
  column->addLayout(header);
  paintMark();

  const std::array<QStyle::StandardPixmap, 2> icons{QStyle::SP_ComputerIcon, QStyle::SP_FileDialogDetailedView};
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    auto* button = new QPushButton;
    button->setIcon(style()->standardIcon(icons[i]));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, i] { emit sectionChosen(kSections[i]); });
    sections_[i] = button;
    column->addWidget(button);
  }
  column->addStretch(1);
  auto* state = new QHBoxLayout;
  state->setContentsMargins(12, 0, 12, 0);
  QFont caption = running_->font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  running_->setFont(caption);
  state->addWidget(runningIcon_);
  state->addWidget(running_, 1);
  column->addLayout(state);
  render(shown_, listening_);
  retranslate();
}

// Every change of the workspace renders the sidebar; its styles and icon
// (a lookup through the icon theme's folders) are set again only when what
// it shows changed.
void WorkspaceSidebar::render(WorkspaceSection shown, bool listening) {
  if (rendered_ && shown == shown_ && listening == listening_) return;
  rendered_ = true;
  shown_ = shown;
  listening_ = listening;
  QColor selected = palette().color(QPalette::Highlight);
  selected.setAlphaF(0.16);
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const bool chosen = i == sectionIndex(shown);
    sections_[i]->setStyleSheet(QString::fromLatin1(kSectionStyle)
                                    .arg(chosen ? selected.name(QColor::HexArgb) : QStringLiteral("transparent")));
  }
  const auto icon = listening ? QStyle::SP_DialogApplyButton : QStyle::SP_MediaPause;
  runningIcon_->setPixmap(style()->standardIcon(icon).pixmap(14, 14));
  running_->setText(sidebarText(listening ? kActive : kPaused));
  running_->setForegroundRole(listening ? QPalette::WindowText : QPalette::PlaceholderText);
}

void WorkspaceSidebar::retranslate() {
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    sections_[i]->setText(sidebarText(kSectionTitles[i]));
    sections_[i]->setAccessibleName(sections_[i]->text());
  }
  rendered_ = false;
  render(shown_, listening_);
}

QPushButton& WorkspaceSidebar::sectionButton(WorkspaceSection section) { return *sections_[sectionIndex(section)]; }

// The mark follows the accent colour of the palette in force.
void WorkspaceSidebar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) paintMark();
}

void WorkspaceSidebar::paintMark() {
  const double ratio = devicePixelRatioF();
  const QImage& template_ = ratio == 1.0 ? BrandMark::sidebar() : BrandMark::image(BrandMark::kSidebarSize, ratio);
  const QImage mark = BrandMark::tinted(template_, palette().color(QPalette::Highlight));
  mark_->setPixmap(QPixmap::fromImage(mark));
}

}  // namespace quandrel
