// The advertiser's half of the proximity engine: the local advertisement,
// the token and the advertiser's life.

#include "engine/presence/bluetooth_proximity.h"

namespace quandrel {

namespace {

using platform::BluetoothRadioState;
using Status = ProximityAdvertisement::Status;

}  // namespace

void BluetoothProximity::publishAdvertisement(ProximityAdvertisement candidate) {
  // Only the advertiser's own radio state counts here, never the scanner's.
  std::optional<BluetoothRadioState> state;
  if (peripheral_) state = peripheral_->state();
  candidate.readiness = resolveBluetoothReadiness(radio_.authorization(), state);
  if (candidate.readiness != BluetoothReadiness::ready && candidate.status == Status::ready) {
    candidate.status = Status::unavailable;
    candidate.token.reset();
  }
  if (candidate == advertisement_) return;
  advertisement_ = candidate;
  if (advertisementChanged) advertisementChanged(advertisement_);
}

void BluetoothProximity::publish(Status status) {
  publishAdvertisement(ProximityAdvertisement(status, status == Status::ready ? std::optional(token_) : std::nullopt));
}

void BluetoothProximity::startAdvertising() {
  advertisingPending_ = true;
  publish(Status::starting);
  peripheral_->startAdvertising(token_);
}

void BluetoothProximity::makeAdvertiser() {
  peripheral_ = radio_.makeAdvertiser({
      .stateChanged =
          [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->advertiserStateChanged();
          },
      .started =
          [weak = weak_from_this()](bool failed) {
            if (auto self = weak.lock()) self->advertisingStarted(failed);
          },
  });
}

void BluetoothProximity::setAdvertising(bool wanted) {
  if (wanted == advertisingWanted_) return;
  advertisingWanted_ = wanted;
  if (wanted) {
    publish(Status::starting);
    makeAdvertiser();
    return;
  }
  if (peripheral_) peripheral_->stopAdvertising();
  peripheral_.reset();
  advertisingPending_ = false;
  token_ = Uuid::random();
  publish(Status::unavailable);
}

void BluetoothProximity::advertiserStateChanged() {
  rememberRadioState(peripheral_->state());
  if (!advertisingWanted_) return;
  if (readinessChanged) readinessChanged(readiness());
  advertisingPending_ = false;
  if (peripheral_->state() != BluetoothRadioState::poweredOn) return publish(Status::unavailable);
  // Every power-on gives a new token; peers learn it from the next ready
  // advertisement.
  token_ = Uuid::random();
  startAdvertising();
}

void BluetoothProximity::advertisingStarted(bool failed) {
  if (!advertisingWanted_ || !advertisingPending_) return;
  advertisingPending_ = false;
  publish(!failed && peripheral_->isAdvertising() ? Status::ready : Status::unavailable);
}

}  // namespace quandrel
