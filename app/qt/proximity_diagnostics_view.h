#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <string>

#include "app/status/proximity_status.h"
#include "engine/presence/proximity_signal_formatter.h"

namespace quandrel {

// What the proximity block of one peer shows: the lines the model and the
// workspace report, and whether the peer is connected. A plain value,
// compared to skip renders that change nothing.
struct ProximityDiagnosticsContent {
  // The peer's last measurement as one line (the diagnostics' `signalStatus`).
  UserText<ProximitySignalStatus> signalStatus;
  // The line under the measurement while or after a nearby calibration.
  std::optional<UserText<ProximityCalibrationStatus>> calibrationStatus;
  bool isCalibrating = false;
  // The peer has an open control connection.
  bool connected = false;
  // The peer's threshold line.
  UserText<ProximityThresholdStatus> thresholds;

  // Read from a peer's diagnostics model on the main queue; `signalStatus`
  // is asked on every call (the model keeps the line it made).
  static ProximityDiagnosticsContent of(const ProximityDiagnostics& diagnostics, bool connected,
                                        UserText<ProximityThresholdStatus> thresholds);

  friend bool operator==(const ProximityDiagnosticsContent&, const ProximityDiagnosticsContent&) = default;
};

// The proximity block of a peer: "Calibrate nearby" and "Scan now", then the
// measurement line, the threshold line and, only while there is one, the
// calibration line, each a caption in the secondary colour. It keeps no
// state of its own: `render` shows the content it is given, and a press is
// only reported (the host runs the action for its peer).
//
// "Calibrate nearby" is disabled while a calibration runs or the peer is not
// connected; "Scan now" while the peer is not connected. The three lines are
// worded by the text catalogue in the interface language at each render,
// their values inserted and shown as plain text; the button titles are the
// program's own texts and follow the interface language through
// `retranslate`. Assistive technology reads each line as the name of its
// label and each button by its title. GUI thread only.
class ProximityDiagnosticsView : public QWidget {
  Q_OBJECT

public:
  explicit ProximityDiagnosticsView(QWidget* parent = nullptr);

  void render(const ProximityDiagnosticsContent& content);
  // Retitles the buttons in the active language.
  void retranslate();

  QPushButton& calibrateButton() { return *calibrate_; }
  QPushButton& scanButton() { return *scan_; }
  QLabel& signalLine() { return *signal_; }
  QLabel& thresholdLine() { return *thresholds_; }
  QLabel& calibrationLine() { return *calibration_; }

signals:
  void calibrateRequested();
  void scanRequested();

private:
  QPushButton* calibrate_;
  QPushButton* scan_;
  QLabel* signal_;
  QLabel* thresholds_;
  QLabel* calibration_;
};

}  // namespace quandrel
