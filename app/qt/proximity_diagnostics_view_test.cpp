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

TEST(ProximityDiagnosticsViewTest, ShowsTheModelsLinesAsPlainTextAndTheCalibrationLineOnlyWhilePresent) {
  ProximityDiagnostics diagnostics;
  const std::string thresholds = "Nearby \u2265 -65 dBm \u00b7 Away \u2264 -75 dBm";
  ProximityDiagnosticsView view;
  view.show();
  view.render(ProximityDiagnosticsContent::of(diagnostics, true, thresholds));
  EXPECT_EQ(view.signalLine().text(), "No Bluetooth scan result yet");
  EXPECT_EQ(view.thresholdLine().text(), QString::fromStdString(thresholds));
  EXPECT_FALSE(view.calibrationLine().isVisible());

  diagnostics.isCalibrating = true;
  diagnostics.calibrationStatus = "Measuring nearby signal\u2026";
  view.render(ProximityDiagnosticsContent::of(diagnostics, true, thresholds));
  EXPECT_TRUE(view.calibrationLine().isVisible());
  EXPECT_EQ(view.calibrationLine().text(), QString::fromUtf8("Measuring nearby signal\u2026"));
  EXPECT_FALSE(view.calibrateButton().isEnabled());

  // A result line that looks like markup stays text; the measurement and
  // threshold lines stay shown while the peer is away.
  diagnostics.isCalibrating = false;
  diagnostics.calibrationStatus = "<b>%@</b> <a href=\"x\">x</a>";
  view.render(ProximityDiagnosticsContent::of(diagnostics, false, "<i>%s</i>"));
  for (QLabel* line : {&view.signalLine(), &view.thresholdLine(), &view.calibrationLine()}) {
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_TRUE(line->isVisible());
  }
  EXPECT_EQ(view.calibrationLine().text(), "<b>%@</b> <a href=\"x\">x</a>");
  EXPECT_EQ(view.thresholdLine().text(), "<i>%s</i>");

  diagnostics.calibrationStatus.reset();
  view.render(ProximityDiagnosticsContent::of(diagnostics, true, thresholds));
  EXPECT_FALSE(view.calibrationLine().isVisible());
}

TEST(ProximityDiagnosticsViewTest, MeasurementLineFollowsTheModelsSignal) {
  ProximityDiagnostics diagnostics;
  const auto empty = ProximityDiagnosticsContent::of(diagnostics, true, "t");
  ProximitySignal heard;
  heard.rssi = -62.4;
  heard.received = true;
  heard.checkedAt = Date::fromUnixSeconds(1'700'000'000);
  heard.measuredAt = heard.checkedAt;
  ASSERT_TRUE(diagnostics.update(heard));
  const auto measured = ProximityDiagnosticsContent::of(diagnostics, true, "t");
  EXPECT_NE(measured, empty) << "a new measurement is a new render";
  EXPECT_NE(measured.signalStatus.find("RSSI -62 dBm"), std::string::npos) << measured.signalStatus;
  ProximityDiagnosticsView view;
  view.render(measured);
  EXPECT_EQ(view.signalLine().text(), QString::fromStdString(measured.signalStatus));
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
  EXPECT_EQ(view.calibrateButton().text(), QString::fromUtf8("In der N\u00e4he kalibrieren"));
  EXPECT_EQ(view.scanButton().text(), "Jetzt suchen");
  AppLocalization::shared().apply(InterfaceLanguage::system, &UserDefaults::standard());
  view.retranslate();
  EXPECT_EQ(view.scanButton().text(), "Scan now");
}

}  // namespace
}  // namespace quandrel
