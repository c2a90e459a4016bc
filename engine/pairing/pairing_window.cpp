#include "engine/pairing/pairing_window.h"

#include "engine/pairing/pairing_error.h"
#include "engine/pairing/pin_key_exchange.h"
#include "engine/pairing/secret_text.h"
#include "runtime/error.h"

namespace quandrel {

bool PairingWindow::open(std::string newPIN, double now) {
  close();
  if (now < cooldownUntil || !PINKeyExchange::validPIN(newPIN)) {
    wipe(newPIN);
    return false;
  }
  pin = std::move(newPIN);
  deadline = now + kLifetime;
  attempts = 0;
  return true;
}

bool PairingWindow::admits(double now) const {
  return pin && now < deadline && now >= cooldownUntil && attempts < kMaximumAttempts;
}

std::string PairingWindow::reserveAttempt(double now) {
  if (!admits(now)) fail(PairingError::expired);
  ++attempts;
  if (attempts == kMaximumAttempts) cooldownUntil = now + kCooldown;
  return *pin;
}

void PairingWindow::close() {
  if (pin) wipe(*pin);
  pin.reset();
  deadline = 0;
}

}  // namespace quandrel
