#include "app/bluetooth_consent.h"

#include <utility>

namespace quandrel {

BluetoothConsent::BluetoothConsent(platform::BluetoothRadio* radio, std::function<void(std::optional<bool>)> answer)
    : radio_(radio), answer_(std::move(answer)) {}

void BluetoothConsent::start() {
  if (radio_ == nullptr) return answer_(std::nullopt);
  // The handler copies what it needs: answering may end this consent, and
  // the scanner with it.
  scanner_ = radio_->makeScanner({.stateChanged = [radio = radio_, answer = answer_] {
    if (radio->authorization() != platform::BluetoothAuthorization::notDetermined) answer(std::nullopt);
  }});
}

void BluetoothConsent::cancel() { scanner_.reset(); }

}  // namespace quandrel
