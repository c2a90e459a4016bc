#pragma once

// Publishes the power helper's one object and method on the bus and keeps
// track of its callers.
//
// Every call is checked against the caller requirement, from the credentials
// the bus holds for the sender (its effective user id, and the executable of
// its process id through /proc). A refused caller gets AccessDenied and never
// reaches the lease table. A malformed call (a wrong argument signature) gets
// InvalidArgs from the bus library. A caller granted a lease is watched: when
// its unique name leaves the bus, `PowerDaemon::connectionEnded` ends its
// lease. A caller that left before the watch began (while its request was
// handled), or that cannot be watched, loses the lease at once and is
// answered false.
//
// Runs on the thread of the event loop the bus is attached to.

#include <map>
#include <memory>
#include <string>

#include <systemd/sd-bus.h>

#include "powerhelper/power_daemon.h"
#include "powerprotocol/closed_lid_power_identity.h"

namespace quandrel {

class PowerBusService {
public:
  // `bus` and `daemon` must outlive the service.
  PowerBusService(sd_bus* bus, PowerDaemon& daemon, PeerRequirement callerRequirement);
  ~PowerBusService();
  PowerBusService(const PowerBusService&) = delete;
  PowerBusService& operator=(const PowerBusService&) = delete;

  // Registers the object and takes the well-known name; false when either fails.
  bool publish();

private:
  struct Caller {
    PowerBusService* service;
    std::string name;
    sd_bus_track* track;
  };

  static int onSetEnabled(sd_bus_message* message, void* userdata, sd_bus_error* error);
  static int onCallerGone(sd_bus_track* track, void* userdata);
  bool accepts(sd_bus_message* message) const;
  // Watches the sender of `message`, named `name`, for leaving the bus. False
  // when it is not on the bus once the watch is in place, or cannot be watched.
  bool watch(sd_bus_message* message, const std::string& name);
  bool onBus(const std::string& name) const;

  sd_bus* bus_;
  PowerDaemon& daemon_;
  PeerRequirement callerRequirement_;
  sd_bus_slot* slot_ = nullptr;
  std::map<std::string, std::unique_ptr<Caller>> callers_;
};

}  // namespace quandrel
