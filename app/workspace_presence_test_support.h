#pragma once

// Presence services a test plays: power assertions it can watch, a screen
// environment it sets, and a fake Bluetooth radio.

#include <functional>
#include <memory>
#include <utility>

#include "app/workspace_presence_services.h"
#include "platform/fake/fake_bluetooth_radio.h"

namespace quandrel::testing {

class FakePresence : public std::enable_shared_from_this<FakePresence> {
public:
  // The services for one model; they keep this object alive.
  std::function<WorkspacePresenceServices()> factory() {
    return [self = shared_from_this()] {
      auto* fake = self.get();
      WorkspacePresenceServices services;
      services.power = {
          .acquire = [self] { return self->held = self->acquirable; },
          .release = [self] { self->held = false; },
          .pulse = [self] { return ++self->pulses, true; },
      };
      services.closedLid.supported = false;
      services.readScreenEnvironment = [self] {
        if (auto hook = std::exchange(self->onRead, nullptr)) hook();
        return ++self->reads, self->environment;
      };
      services.radio = fake->radio;
      return services;
    };
  }

  bool acquirable = true;
  bool held = false;
  int pulses = 0;
  // What the next reading returns, and how many were made.
  ScreenEnvironment environment{ScreenEnvironment::Lid::open, true, 1, true};
  int reads = 0;
  // Runs once, inside the next reading.
  std::function<void()> onRead;
  std::shared_ptr<platform::FakeBluetoothRadio> radio = std::make_shared<platform::FakeBluetoothRadio>();
};

}  // namespace quandrel::testing
