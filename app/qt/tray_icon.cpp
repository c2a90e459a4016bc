#include "app/qt/tray_icon.h"

#include <QGuiApplication>
#include <QPalette>

#include "app/qt/brand_mark.h"
#include "app/qt/ui_text.h"
#include "runtime/logger.h"

namespace quandrel {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
  // The mark in the panel's text colour, as the desktop's theme gives it.
  icon_.setIcon(BrandMark::menuBarIcon(QGuiApplication::palette().color(QPalette::WindowText)));
  icon_.setToolTip(uiText("Quandrel"));
  quit_ = menu_->addAction(QString());
  connect(quit_, &QAction::triggered, this, &TrayIcon::quitRequested);
  icon_.setContextMenu(menu_.get());
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit showWorkspaceRequested();
  });
  retranslate();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::setWanted(bool wanted) {
  if (wanted && !isAvailable() && !reportedMissing_) {
    reportedMissing_ = true;
    Logger("tray").notice("This desktop has no tray; start Quandrel again to bring its window back");
  }
  icon_.setVisible(wanted);
}

void TrayIcon::retranslate() { quit_->setText(uiText("Quit Quandrel", "Menu bar")); }

}  // namespace quandrel
