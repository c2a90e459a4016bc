#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/bluetooth_radio.h"

namespace quandrel {

// Brings up the system's Bluetooth decision the way proximity's first use
// would: it makes a scanner (which never scans) and answers once the radio
// has reported its state while the authorisation is decided. The answer is
// always none: whoever asked reads the authorisation and readiness itself.
// Without a radio (the platform has none) it answers at once.
//
// Threads: the radio's queue (the main queue); `answer` runs there, at once
// without a radio, else from the radio's report, possibly more than once
// (the caller takes the first). Ends with `cancel` or its destruction.
class BluetoothConsent {
public:
  BluetoothConsent(platform::BluetoothRadio* radio, std::function<void(std::optional<bool>)> answer);

  void start();
  // Drops the scanner; no answer follows.
  void cancel();

private:
  platform::BluetoothRadio* radio_;
  std::function<void(std::optional<bool>)> answer_;
  std::unique_ptr<platform::BluetoothRadio::Scanner> scanner_;
};

}  // namespace quandrel
