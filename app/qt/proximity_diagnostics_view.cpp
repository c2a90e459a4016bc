#include "app/qt/proximity_diagnostics_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/qt/texts/proximity_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kProximityViewComment = "Proximity diagnostics";

// A caption: plain text in a smaller font and the secondary colour.
QLabel* captionLabel(const char* name) {
  QLabel* label = plainTextLabel();
  label->setObjectName(QString::fromLatin1(name));
  QFont font = label->font();
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, font.pixelSize() * 85 / 100));
  }
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

}  // namespace

ProximityDiagnosticsContent ProximityDiagnosticsContent::of(const ProximityDiagnostics& diagnostics, bool connected,
                                                            UserText<ProximityThresholdStatus> thresholds) {
  return {diagnostics.signalStatus(), diagnostics.calibrationStatus, diagnostics.isCalibrating, connected,
          std::move(thresholds)};
}

ProximityDiagnosticsView::ProximityDiagnosticsView(QWidget* parent)
    : QWidget(parent),
      calibrate_(new QPushButton),
      scan_(new QPushButton),
      signal_(captionLabel("proximitySignal")),
      thresholds_(captionLabel("proximityThresholds")),
      calibration_(captionLabel("proximityCalibration")) {
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(calibrate_);
  buttons->addWidget(scan_);
  buttons->addStretch(1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addLayout(buttons);
  column->addWidget(signal_);
  column->addWidget(thresholds_);
  column->addWidget(calibration_);
  calibration_->hide();

  connect(calibrate_, &QPushButton::clicked, this, &ProximityDiagnosticsView::calibrateRequested);
  connect(scan_, &QPushButton::clicked, this, &ProximityDiagnosticsView::scanRequested);
  retranslate();
}

void ProximityDiagnosticsView::render(const ProximityDiagnosticsContent& content) {
  calibrate_->setEnabled(content.connected && !content.isCalibrating);
  scan_->setEnabled(content.connected);
  signal_->setText(text(content.signalStatus));
  thresholds_->setText(text(content.thresholds));
  calibration_->setText(content.calibrationStatus ? text(*content.calibrationStatus) : QString());
  calibration_->setVisible(content.calibrationStatus.has_value());
}

void ProximityDiagnosticsView::retranslate() {
  calibrate_->setText(uiText("Calibrate nearby", kProximityViewComment));
  scan_->setText(uiText("Scan now", kProximityViewComment));
}

}  // namespace quandrel
