#include "powerprotocol/closed_lid_power_client.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include <systemd/sd-bus.h>

#include "powerprotocol/bus_daemon.h"

namespace quandrel {

namespace {


std::uint64_t microseconds(double seconds) {
  if (!(seconds > 0)) return 1;
  return static_cast<std::uint64_t>(std::ceil(seconds * 1e6));
}

std::filesystem::path executableOf(pid_t pid) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::filesystem::path() : target;
}

// Releases an sd-bus error or message at the end of a scope.
struct CallResult {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ~CallResult() {
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
  }
};

}  // namespace

struct ClosedLidPowerClient::Impl {
  sd_bus* bus = nullptr;
  Options options;
  // The unique bus name of the helper whose owner was checked; empty until then.
  std::string helper;

  ~Impl() {
    if (bus) sd_bus_flush_close_unref(bus);
  }

  // Drops messages nobody waits for (the bus's greeting signals), so they do not pile up.
  void drain() {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
  }

  // Starts the helper when it is not running, then accepts its current
  // connection only when its owner meets the requirement.
  bool resolveHelper() {
    const std::string service(ClosedLidPowerIdentity::service);
    {
      // Fails when the name is not activatable; a running owner is still looked up below.
      CallResult start;
      sd_bus_call_method(bus, bus_daemon::kService, bus_daemon::kPath, bus_daemon::kInterface, "StartServiceByName",
                         &start.error, &start.reply, "su", service.c_str(), 0u);
    }
    sd_bus_creds* creds = nullptr;
    std::uint64_t mask = SD_BUS_CREDS_UNIQUE_NAME | SD_BUS_CREDS_EUID | SD_BUS_CREDS_PID;
    if (sd_bus_get_name_creds(bus, service.c_str(), mask, &creds) < 0) return false;
    const char* unique = nullptr;
    uid_t euid = 0;
    pid_t pid = 0;
    PeerCredentials peer;
    if (sd_bus_creds_get_euid(creds, &euid) >= 0) peer.euid = euid;
    if (options.helperRequirement.executable && sd_bus_creds_get_pid(creds, &pid) >= 0) peer.executable = executableOf(pid);
    bool trusted = sd_bus_creds_get_unique_name(creds, &unique) >= 0 && unique && options.helperRequirement.isMetBy(peer);
    if (trusted) helper = unique;
    sd_bus_creds_unref(creds);
    return trusted;
  }
};

ClosedLidPowerClient::ClosedLidPowerClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ClosedLidPowerClient::~ClosedLidPowerClient() = default;

std::unique_ptr<ClosedLidPowerClient> ClosedLidPowerClient::connect(Options options) {
  auto impl = std::make_unique<Impl>();
  int r = 0;
  if (options.busAddress.empty()) {
    r = sd_bus_open_system(&impl->bus);
  } else {
    r = sd_bus_new(&impl->bus);
    if (r >= 0) r = sd_bus_set_address(impl->bus, options.busAddress.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(impl->bus, 1);
    if (r >= 0) r = sd_bus_start(impl->bus);
  }
  if (r >= 0) r = sd_bus_set_method_call_timeout(impl->bus, microseconds(options.replyTimeout));
  if (r < 0) return nullptr;
  impl->options = std::move(options);
  return std::unique_ptr<ClosedLidPowerClient>(new ClosedLidPowerClient(std::move(impl)));
}

std::optional<bool> ClosedLidPowerClient::setEnabled(bool enabled) {
  Impl& s = *impl_;
  if (!isConnected()) return std::nullopt;
  if (s.helper.empty() && !s.resolveHelper()) {
    s.drain();
    return std::nullopt;
  }
  // Addressed to the checked connection, never to the well-known name, so a
  // process that took the name over in between gets nothing.
  const std::string path(ClosedLidPowerIdentity::kObjectPath);
  const std::string interface(ClosedLidPowerIdentity::kInterface);
  const std::string method(ClosedLidPowerIdentity::kSetEnabled);
  std::optional<bool> answer;
  {
    CallResult call;
    int granted = 0;
    if (sd_bus_call_method(s.bus, s.helper.c_str(), path.c_str(), interface.c_str(), method.c_str(), &call.error,
                           &call.reply, "b", static_cast<int>(enabled)) >= 0 &&
        sd_bus_message_read(call.reply, "b", &granted) > 0) {
      answer = granted != 0;
    }
  }
  if (!answer) s.helper.clear();
  s.drain();
  return answer;
}

bool ClosedLidPowerClient::isConnected() const { return sd_bus_is_open(impl_->bus) > 0; }

}  // namespace quandrel
