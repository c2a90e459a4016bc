#include "app/qt/permission_window.h"

#include <QVBoxLayout>

#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kComment = "Permission window";
constexpr std::string_view kTitle = "Quandrel";


}  // namespace

PermissionWindow::PermissionWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), heading_(new QLabel), status_(plainTextLabel()), recovery_(plainTextLabel()) {
  setWindowTitle(QString::fromUtf8(kTitle.data(), static_cast<qsizetype>(kTitle.size())));
  setFixedSize(kSize);
  QFont bigger = heading_->font();
  bigger.setPointSizeF(bigger.pointSizeF() * 1.4);
  bigger.setBold(true);
  heading_->setFont(bigger);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  column->addWidget(heading_);
  column->addWidget(status_);
  column->addWidget(recovery_);
  column->addStretch(1);
  retranslate();
}

void PermissionWindow::render(const WorkspaceState& state) {
  status_->setText(modelText(state.permissionStatus));
  recovery_->setVisible(state.permissionRecoveryMessage.has_value());
  recovery_->setText(state.permissionRecoveryMessage ? modelText(*state.permissionRecoveryMessage) : QString());
}

void PermissionWindow::retranslate() { heading_->setText(uiText("Permissions", kComment)); }

}  // namespace quandrel
