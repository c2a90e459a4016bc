#pragma once

#include <functional>
#include <optional>

#include "engine/permissions/privacy_settings_request.h"
#include "platform/bluetooth_radio.h"
#include "platform/native_permission_check.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel {

// The local network check of this desktop. Nothing here asks the person for
// local network access: the program may use the network when it can listen
// for connections. The check makes a TCP listener on a free port of every
// interface and closes it at once: true when that works, none when it does
// not (the system refused the socket; the permission window then says what
// to allow). Service discovery (Avahi) plays no part: without it nearby
// computers are not found, but paired computers at known addresses still
// connect.
//
// Threads: any; blocks only for the few system calls.
bool canListenOnLocalNetwork();

// The privacy request operations of this program: local network through
// `listens` (answered at once: true, or none when it cannot listen),
// Bluetooth through BluetoothConsent on `radio` (made for `main`; without one
// it answers at once), both without an outcome for Bluetooth (its state is
// read by its own engine), deadlines on `clock` carried to `main`, panes
// opened through `check`. Every reference outlives the operations.
PrivacySettingsRequest::Operations privacyOperations(platform::NativePermissionCheck& check, MainQueue& main,
                                                     Scheduler& clock, platform::BluetoothRadio* radio = nullptr,
                                                     std::function<bool()> listens = canListenOnLocalNetwork);

}  // namespace quandrel
