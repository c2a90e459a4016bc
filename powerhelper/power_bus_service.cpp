#include "powerhelper/power_bus_service.h"

#include <errno.h>

#include <system_error>

#include "powerprotocol/bus_daemon.h"

namespace quandrel {

namespace {

constexpr const char* kRefusedCaller = "This caller may not use the power helper";
constexpr const char* kNameHasOwner = "NameHasOwner";

std::string text(std::string_view value) { return std::string(value); }

const std::string kObjectPath = text(ClosedLidPowerIdentity::kObjectPath);
const std::string kInterface = text(ClosedLidPowerIdentity::kInterface);
const std::string kService = text(ClosedLidPowerIdentity::service);
const std::string kMethod = text(ClosedLidPowerIdentity::kSetEnabled);
const std::string kArguments = text(ClosedLidPowerIdentity::kSetEnabledArguments);
const std::string kReply = text(ClosedLidPowerIdentity::kSetEnabledReply);

}  // namespace

PowerBusService::PowerBusService(sd_bus* bus, PowerDaemon& daemon, PeerRequirement callerRequirement)
    : bus_(bus), daemon_(daemon), callerRequirement_(std::move(callerRequirement)) {}

PowerBusService::~PowerBusService() {
  for (auto& [name, caller] : callers_) sd_bus_track_unref(caller->track);
  sd_bus_slot_unref(slot_);
}

bool PowerBusService::publish() {
  // The vtable keeps pointers to these strings for the life of the slot.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD(kMethod.c_str(), kArguments.c_str(), kReply.c_str(), &PowerBusService::onSetEnabled,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  if (sd_bus_add_object_vtable(bus_, &slot_, kObjectPath.c_str(), kInterface.c_str(), vtable, this) < 0) return false;
  return sd_bus_request_name(bus_, kService.c_str(), 0) >= 0;
}

bool PowerBusService::accepts(sd_bus_message* message) const {
  sd_bus_creds* creds = nullptr;
  if (sd_bus_query_sender_creds(message, SD_BUS_CREDS_PID | SD_BUS_CREDS_EUID, &creds) < 0) return false;
  PeerCredentials caller;
  uid_t euid = 0;
  pid_t pid = 0;
  if (sd_bus_creds_get_euid(creds, &euid) >= 0) caller.euid = euid;
  if (sd_bus_creds_get_pid(creds, &pid) >= 0 && pid > 0) {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error) caller.executable = executable;
  }
  sd_bus_creds_unref(creds);
  return callerRequirement_.isMetBy(caller);
}

bool PowerBusService::watch(sd_bus_message* message, const std::string& name) {
  if (callers_.contains(name)) return true;
  auto caller = std::make_unique<Caller>(Caller{this, name, nullptr});
  if (sd_bus_track_new(bus_, &caller->track, &PowerBusService::onCallerGone, caller.get()) < 0) return false;
  // The bus handles one connection's messages in order: the name's departure
  // is either announced to the watch just added, or already seen here.
  if (sd_bus_track_add_sender(caller->track, message) < 0 || !onBus(name)) {
    sd_bus_track_unref(caller->track);
    return false;
  }
  callers_.emplace(name, std::move(caller));
  return true;
}

bool PowerBusService::onBus(const std::string& name) const {
  sd_bus_message* reply = nullptr;
  int owned = 0;
  int r = sd_bus_call_method(bus_, bus_daemon::kService, bus_daemon::kPath, bus_daemon::kInterface, kNameHasOwner,
                             nullptr, &reply, "s", name.c_str());
  if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  return r >= 0 && owned != 0;
}

int PowerBusService::onSetEnabled(sd_bus_message* message, void* userdata, sd_bus_error* error) {
  auto* self = static_cast<PowerBusService*>(userdata);
  int enabled = 0;
  int r = sd_bus_message_read(message, "b", &enabled);
  if (r < 0) return r;
  const char* sender = sd_bus_message_get_sender(message);
  if (!sender || !self->accepts(message)) return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, kRefusedCaller);
  std::string name(sender);
  bool granted = self->daemon_.set(enabled != 0, name);
  if (enabled && granted && !self->watch(message, name)) {
    // Nothing would end a lease whose caller is gone or cannot be watched.
    self->daemon_.connectionEnded(name);
    granted = false;
  }
  return sd_bus_reply_method_return(message, "b", static_cast<int>(granted));
}

int PowerBusService::onCallerGone(sd_bus_track*, void* userdata) {
  auto* caller = static_cast<Caller*>(userdata);
  PowerBusService* self = caller->service;
  std::string name = caller->name;
  sd_bus_track_unref(caller->track);
  self->callers_.erase(name);
  self->daemon_.connectionEnded(name);
  return 0;
}

}  // namespace quandrel
