#include "app/qt/texts/proximity_texts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {
namespace {

// Every proximity text keeps the words the program has always shown (they
// are also the keys of the language tables).
TEST(ProximityTextsTest, EachKindHasItsWords) {
  using Signal = ProximitySignalStatus;
  using Calibration = ProximityCalibrationStatus;
  const std::vector<std::pair<QString, std::string_view>> cases = {
      {catalogueText(english(ProximityStatus::waiting)), "Proximity: waiting for a Bluetooth signal"},
      {catalogueText(english(ProximityStatus::nearby)), "Bluetooth: nearby (estimated)"},
      {catalogueText(english(ProximityStatus::away)), "Bluetooth: away (estimated)"},
      {text(UserText(ProximityThresholdStatus::limits, {"-65", "-75"})),
       "Nearby \u2265 -65 dBm \u00b7 Away \u2264 -75 dBm"},
      {text(RemoteBluetoothLine(RemoteBluetoothStatus::unknown)),
       "Bluetooth status unavailable. Connect and update Quandrel on this computer."},
      {text(RemoteBluetoothLine(UserText(RemoteBluetoothStatus::poweredOff, {"Studio"}))),
       "Turn on Bluetooth on Studio."},
      {text(RemoteBluetoothLine(UserText(RemoteBluetoothStatus::denied, {"Studio"}))),
       "Bluetooth refuses Quandrel on Studio; its system bus's policy for BlueZ denies it."},
      {text(RemoteBluetoothLine(UserText(RemoteBluetoothStatus::notDetermined, {""}))),
       "Bluetooth has not been checked yet on the other computer."},
      {text(RemoteBluetoothLine(BluetoothReadiness::notDetermined)),
       "Bluetooth has not been checked yet on this computer."},
      {text(RemoteBluetoothLine(BluetoothReadiness::denied)),
       "Bluetooth refused Quandrel on this computer \u2014 the system bus's policy for BlueZ "
       "denies it."},
      {text(RemoteBluetoothLine(BluetoothReadiness::restricted)),
       "Bluetooth access is restricted by the "
       "system."},
      {text(RemoteBluetoothLine(BluetoothReadiness::allowed)),
       "Bluetooth is not ready yet \u2014 no adapter has answered."},
      {text(RemoteBluetoothLine(BluetoothReadiness::poweredOff)),
       "Bluetooth is off \u2014 turn it on on this computer."},
      {text(RemoteBluetoothLine(BluetoothReadiness::unsupported)), "Bluetooth is not supported on this computer."},
      {text(RemoteBluetoothLine(BluetoothReadiness::starting)), "Checking Bluetooth\u2026"},
      {text(RemoteBluetoothLine(BluetoothReadiness::ready)), "Bluetooth ready"},
      {text(UserText(Signal::noResult)), "No Bluetooth scan result yet"},
      {text(UserText(Signal::heard, {"10:15:02", "-62"})), "Last check 10:15:02 · RSSI -62 dBm"},
      {text(UserText(Signal::missedAfterHeard, {"10:15:02", "-71", "10:14:30"})),
       "Last check 10:15:02: no signal · Last RSSI -71 dBm at 10:14:30"},
      {text(UserText(Signal::missed, {"10:15:02"})), "Last check 10:15:02: no signal"},
      {text(UserText(Calibration::measuring)), "Measuring nearby signal\u2026"},
      {text(UserText(Calibration::saved, {"-50"})), "Nearby calibrated: -50 dBm"},
      {text(UserText(Calibration::noSignal)),
       "No fresh signal. Keep both computers nearby with Bluetooth on, then try again."},
      {text(UserText(Calibration::notSaved)),
       "The nearby calibration could not be saved. The previous thresholds remain active."},
  };
  for (const auto& [shown, words] : cases) EXPECT_EQ(shown.toStdString(), words);
}

}  // namespace
}  // namespace quandrel
