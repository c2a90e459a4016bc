#include "powerhelper/power_helper_program.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "powerhelper/power_bus_service.h"
#include "powerhelper/power_daemon.h"
#include "powerhelper/power_safety.h"
#include "powerhelper/sd_event_scheduler.h"
#include "powerhelper/settings_tool_runner.h"
#include "powerhelper/sleep_override.h"

namespace quandrel {

namespace {

constexpr unsigned kRoot = 0;
constexpr unsigned kWritableByGroupOrOthers = 0022;
constexpr const char* kOwnExecutable = "/proc/self/exe";

using Event = std::unique_ptr<sd_event, decltype(&sd_event_unref)>;
using Bus = std::unique_ptr<sd_bus, decltype(&sd_bus_flush_close_unref)>;

std::optional<ExecutableFacts> ownExecutable() {
  struct stat facts {};
  if (::stat(kOwnExecutable, &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  return ExecutableFacts{facts.st_uid, static_cast<unsigned>(facts.st_mode & 07777)};
}

std::unique_ptr<SleepOverride> makeOverride(const PowerHelperOptions& options) {
  SettingsToolRunner tool(options.settingsTool);
  return std::make_unique<SleepOverride>(
      options.stateDirectory, [tool] { return tool.read(); }, [tool](int value) { return tool.write(value); });
}

Bus openBus(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_system(&bus);
  } else {
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  }
  if (r < 0) {
    sd_bus_flush_close_unref(bus);
    bus = nullptr;
  }
  return Bus(bus, &sd_bus_flush_close_unref);
}

// What the termination signal handler needs.
struct Shutdown {
  PowerDaemon* daemon;
  std::optional<int> status;
};

int onTerminationSignal(sd_event_source* source, const struct signalfd_siginfo*, void* userdata) {
  auto* shutdown = static_cast<Shutdown*>(userdata);
  if (!shutdown->status) shutdown->status = shutdown->daemon->shutdown();
  return sd_event_exit(sd_event_source_get_event(source), 0);
}

}  // namespace

bool PowerHelperProgram::environmentAccepted(unsigned euid, std::optional<ExecutableFacts> self, bool allowNonRoot) {
  if (euid != kRoot && !allowNonRoot) return false;
  if (!self) return false;
  bool ownerOk = self->owner == kRoot || (allowNonRoot && self->owner == euid);
  return ownerOk && (self->mode & kWritableByGroupOrOthers) == 0;
}

int PowerHelperProgram::run(std::span<const std::string_view> arguments) {
  return run(PowerHelperOptions::parse(arguments));
}

int PowerHelperProgram::run(const PowerHelperOptions& options) {
  if (!environmentAccepted(::geteuid(), ownExecutable(), options.allowNonRoot)) return kConfigurationError;
  return options.recover ? recover(options) : serve(options);
}

int PowerHelperProgram::recover(const PowerHelperOptions& options) {
  // Released at the end of the scope, which puts back a value it still holds.
  auto power = makeOverride(options);
  return power->recover() ? 0 : 1;
}

int PowerHelperProgram::serve(const PowerHelperOptions& options) {
  // The loop takes termination signals through a signal descriptor; blocked
  // here, before anything else, they wait for it. Tools the helper runs get
  // the default mask back.
  sigset_t termination;
  sigemptyset(&termination);
  sigaddset(&termination, SIGTERM);
  sigaddset(&termination, SIGINT);
  if (::sigprocmask(SIG_BLOCK, &termination, nullptr) != 0) return kConfigurationError;

  sd_event* rawEvent = nullptr;
  if (sd_event_new(&rawEvent) < 0) return kConfigurationError;
  Event event(rawEvent, &sd_event_unref);
  Bus bus = openBus(options.busAddress);
  if (!bus || sd_bus_attach_event(bus.get(), event.get(), SD_EVENT_PRIORITY_NORMAL) < 0) return kConfigurationError;
  // Every caller is gone with the bus: the loop ends and the setting is put back.
  sd_bus_set_exit_on_disconnect(bus.get(), 1);

  SdEventScheduler scheduler(event.get());
  PowerSafety safety{PowerSupplyReader(options.powerSupplyRoot), ThermalReader(options.thermalRoot)};
  PowerDaemon daemon(makeOverride(options), [safety] { return safety.safe(); }, scheduler, options.timing);

  auto callerRequirement = ClosedLidPowerIdentity::requirement(ClosedLidPowerIdentity::clientIdentifier());
  callerRequirement.executable = options.allowedCaller;
  callerRequirement.refusesRoot = !options.allowRootCallers;
  PowerBusService service(bus.get(), daemon, callerRequirement);
  if (!service.publish()) return kConfigurationError;

  Shutdown shutdown{&daemon, std::nullopt};
  for (int number : {SIGTERM, SIGINT}) {
    if (sd_event_add_signal(event.get(), nullptr, number, &onTerminationSignal, &shutdown) < 0) {
      return kConfigurationError;
    }
  }
  sd_event_loop(event.get());
  if (!shutdown.status) shutdown.status = daemon.shutdown();
  return *shutdown.status;
}

}  // namespace quandrel
