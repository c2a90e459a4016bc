// The proximity block of a peer, on Qt's offscreen platform (the program's
// test main in app_qt_test.cpp sets it up).

#include <gtest/gtest.h>

#include "app/qt/proximity_diagnostics_view.h"
#include "runtime/app_localization.h"
#include "runtime/user_defaults.h"

namespace quandrel {
namespace {

TEST(ProximityDiagnosticsViewTest, ButtonsFollowConnectionAndCalibration) {
  struct Case {
    bool connected;
    bool isCalibrating;
    bool calibrateEnabled;
    bool scanEnabled;
  };
  // A disconnected peer disables both, whatever the calibration does.
  const Case cases[] = {
      {false, false, false, false},
      {false, true, false, false},
      {true, true, false, true},
      {true, false, true, true},
  };
  ProximityDiagnosticsView view;
  for (const Case& c : cases) {
    ProximityDiagnosticsContent content;
    content.connected = c.connected;
    content.isCalibrating = c.isCalibrating;
    view.render(content);
    EXPECT_EQ(view.calibrateButton().isEnabled(), c.calibrateEnabled) << c.connected << c.isCalibrating;
    EXPECT_EQ(view.scanButton().isEnabled(), c.scanEnabled) << c.connected << c.isCalibrating;
  }
}

TEST(ProximityDiagnosticsViewTest, WordsTheModelsLinesAsPlainTextAndTheCalibrationLineOnlyWhilePresent) {
  ProximityDiagnostics diagnostics(AppLocalization::shared());
  const UserText thresholds(ProximityThresholdStatus::limits, {"-65", "-75"});
  ProximityDiagnosticsView view;
  view.show();
  view.render(ProximityDiagnosticsContent::of(diagnostics, true, thresholds));
  EXPECT_EQ(view.signalLine().text(), "No Bluetooth scan result yet");
  EXPECT_EQ(view.thresholdLine().text(), QString::fromUtf8("Nearby \u2265 -65 dBm \u00b7 Away \u2264 -75 dBm"));
  EXPECT_FALSE(view.calibrationLine().isVisible());

  diagnostics.isCalibrating = true;
  diagnostics.calibrationStatus = ProximityCalibrationStatus::measuring;
  view.render(ProximityDiagnosticsContent::of(diagnostics, true, thresholds));
  EXPECT_TRUE(view.calibrationLine().isVisible());
  EXPECT_EQ(view.calibrationLine().text(), QString::fromUtf8("Measuring nearby signal\u2026"));
  EXPECT_FALSE(view.calibrateButton().isEnabled());

  // A value that looks like markup or a format stays text; the measurement
  // and threshold lines stay shown while the peer is away.
  diagnostics.isCalibrating = false;
  diagnostics.calibrationStatus = UserText(ProximityCalibrationStatus::saved, {"<b>%@</b> <a href=\"x\">x</a>"});
  view.render(ProximityDiagnosticsContent::of(diagnostics, false,
                                              UserText(ProximityThresholdStatus::limits, {"<i>%s</i>", "%.0f"})));
  for (QLabel* line : {&view.signalLine(), &view.thresholdLine(), &view.calibrationLine()}) {
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_TRUE(line->isVisible());
  }
  EXPECT_EQ(view.calibrationLine().text(), "Nearby calibrated: <b>%@</b> <a href=\"x\">x</a> dBm");
  EXPECT_EQ(view.thresholdLine().text(), QString::fromUtf8("Nearby \u2265 <i>%s</i> dBm \u00b7 Away \u2264 %.0f dBm"));

  diagnostics.calibrationStatus.reset();
  view.render(ProximityDiagnosticsContent::of(diagnostics, true, thresholds));
  EXPECT_FALSE(view.calibrationLine().isVisible());
}

TEST(ProximityDiagnosticsViewTest, MeasurementLineFollowsTheModelsSignal) {
  ProximityDiagnostics diagnostics(AppLocalization::shared());
  const UserText thresholds(ProximityThresholdStatus::limits, {"-65", "-75"});
  const auto empty = ProximityDiagnosticsContent::of(diagnostics, true, thresholds);
  ProximitySignal heard;
  heard.rssi = -62.4;
  heard.received = true;
  heard.checkedAt = Date::fromUnixSeconds(1'700'000'000);
  heard.measuredAt = heard.checkedAt;
  ASSERT_TRUE(diagnostics.update(heard));
  const auto measured = ProximityDiagnosticsContent::of(diagnostics, true, thresholds);
  EXPECT_NE(measured, empty) << "a new measurement is a new render";
  EXPECT_EQ(measured.signalStatus.kind, ProximitySignalStatus::heard);
  ProximityDiagnosticsView view;
  view.render(measured);
  EXPECT_TRUE(view.signalLine().text().startsWith("Last check ")) << view.signalLine().text().toStdString();
  EXPECT_TRUE(view.signalLine().text().endsWith(QString::fromUtf8(" · RSSI -62 dBm")))
      << view.signalLine().text().toStdString();
}

TEST(ProximityDiagnosticsViewTest, PressesAreReportedAndTitlesFollowTheLanguage) {
  ProximityDiagnosticsView view;
  ProximityDiagnosticsContent content;
  content.connected = true;
  view.render(content);
  int calibrations = 0;
  int scans = 0;
  QObject::connect(&view, &ProximityDiagnosticsView::calibrateRequested, [&] { ++calibrations; });
  QObject::connect(&view, &ProximityDiagnosticsView::scanRequested, [&] { ++scans; });
  view.scanButton().click();
  view.calibrateButton().click();
  view.scanButton().click();
  EXPECT_EQ(calibrations, 1);
  EXPECT_EQ(scans, 2);

  EXPECT_EQ(view.calibrateButton().text(), "Calibrate nearby");
  EXPECT_EQ(view.scanButton().text(), "Scan now");
  AppLocalization::shared().apply(InterfaceLanguage::de);
  view.retranslate();
  EXPECT_EQ(view.calibrateButton().text(), QString::fromUtf8("N\u00e4he kalibrieren"));
  EXPECT_EQ(view.scanButton().text(), "Jetzt suchen");
  AppLocalization::shared().apply(InterfaceLanguage::system, &UserDefaults::standard());
  view.retranslate();
  EXPECT_EQ(view.scanButton().text(), "Scan now");
}

}  // namespace
}  // namespace quandrel
